// The Win32 text progress bar's messages, on a window of its class (a
// message-only window: no desktop needed): the answers of the progress
// control's messages and its own, and its window text as the text it draws.

#include <gtest/gtest.h>

#include "win32_api.h"
// after windows.h
#include <commctrl.h>

#include "text_progress_state.h"
#include "text_progress_win32.h"

namespace {

class ProgressWindowTest : public ::testing::Test {
   protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterTextProgressClass(GetModuleHandleW(nullptr)));
        bar = CreateWindowExW(0, kTextProgressClass, L"", 0, 0, 0, 200, 20, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override { DestroyWindow(bar); }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageW(bar, message, wParam, lParam);
    }

    HWND bar = nullptr;
};

// The steps run in order, and each answer is the value that the steps before it left.
TEST_F(ProgressWindowTest, MessagesAnswerWithWhatTheyReplaced)
{
    struct Step {
        const char *what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
    };
    // PBM_GETRANGE gives the maximum with wParam 0 and the minimum with 1; PBM_SETSTEP answers the
    // previous step of 1; PBM_STEPIT answers 710 and moves to 715; setting 2000 above the maximum
    // answers 715; each colour answers the previous colour, kAutomaticColour the first time.
    const Step steps[] = {
        {"set range", PBM_SETRANGE, 0, MAKELPARAM(0, 1000), 0},
        {"get maximum", PBM_GETRANGE, 0, 0, 1000},
        {"get minimum", PBM_GETRANGE, 1, 0, 0},
        {"set position", PBM_SETPOS, 500, 0, 0},
        {"set it again", PBM_SETPOS, 700, 0, 500},
        {"add to it", PBM_DELTAPOS, 10, 0, 700},
        {"get position", PBM_GETPOS, 0, 0, 710},
        {"set step", PBM_SETSTEP, 5, 0, 1},
        {"step", PBM_STEPIT, 0, 0, 710},
        {"unclamped", PBM_SETPOS, 2000, 0, 715},
        {"bar colour", PBM_SETBARCOLOR, 0, 0x0000FF, TextProgressState::kAutomaticColour},
        {"again", PBM_SETBARCOLOR, 0, 0x00FF00, 0x0000FF},
        {"background colour", PBM_SETBKCOLOR, 0, 0xFFFFFF, TextProgressState::kAutomaticColour},
        {"text colour", kSetTextColourMessage, 0, 0x123456, TextProgressState::kAutomaticColour},
        {"show text", kShowTextMessage, 0, 0, 0},
        {"32-bit range", PBM_SETRANGE32, static_cast<WPARAM>(-5), 70000, 0},
        {"its minimum", PBM_GETRANGE, 1, 0, -5},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(Send(step.message, step.wParam, step.lParam), step.answer) << step.what;
    }
    PBRANGE range{};
    // Given a PBRANGE, both limits are filled; 70000 does not fit 16 bits, so this checks that the
    // 32-bit range was kept.
    Send(PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, -5);
    EXPECT_EQ(range.iHigh, 70000);
}

TEST_F(ProgressWindowTest, WindowTextIsTheDrawnText)
{
    SetWindowTextW(bar, L"Upgrade successful");
    wchar_t text[64] = {};
    // The answer counts characters without the terminating zero: 18.
    EXPECT_EQ(GetWindowTextW(bar, text, 64), 18);
    EXPECT_STREQ(text, L"Upgrade successful");
    // Cut to fit the buffer, with its terminating zero.
    EXPECT_EQ(GetWindowTextW(bar, text, 8), 7);
    EXPECT_STREQ(text, L"Upgrade");
}

TEST_F(ProgressWindowTest, ReturnIsTakenAndIgnoredTabIsTheDialogs)
{
    // Fields in order: window, message, wParam, lParam, time, point.
    MSG returnKey{bar, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    MSG tab{bar, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    // DLGC_WANTMESSAGE makes a dialog pass Return to the bar instead of handling it itself.
    EXPECT_NE(
        Send(WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&returnKey)) & DLGC_WANTMESSAGE, 0);
    // With none of these bits set, the dialog keeps Tab for moving the focus.
    EXPECT_EQ(Send(WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)) &
                  (DLGC_WANTMESSAGE | DLGC_WANTTAB | DLGC_WANTALLKEYS),
              0);
}

}  // namespace
