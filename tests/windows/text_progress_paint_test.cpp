// The Win32 text progress bar's painting, into a bitmap of its own (no
// window needed): the two parts split at the bar's edge, the text across
// both in the two colours swapped, the percentage truncated, and no text at
// all when it is switched off.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app_icon_win32.h"
#include "text_progress_state.h"
#include "text_progress_win32.h"

namespace {

// With the 0–1000 range set in SetUp, each of the 200 columns stands for 5 units of position.
constexpr int kWidth = 200;
constexpr int kHeight = 20;
// Colours go in as 0x00BBGGRR while pixels come out as 0x00RRGGBB, so the same red is 0x0000FF
// here and 0xFF0000 below.
constexpr TextProgressState::Colour kRed = 0x000000FF;  // 0x00BBGGRR
constexpr TextProgressState::Colour kWhite = 0x00FFFFFF;

// Pixels as 0x00RRGGBB.
using Image = std::vector<std::uint32_t>;
constexpr std::uint32_t kRedPixel = 0xFF0000;
constexpr std::uint32_t kWhitePixel = 0xFFFFFF;

class PaintTest : public ::testing::Test {
   protected:
    void SetUp() override
    {
        state.SetRange(0, 1000);
        state.SetBarColour(kRed);
        state.SetBkColour(kWhite);
        // A negative height asks for a character height of 14 pixels; antialiased text gives edge
        // pixels that are blends of the two colours, which the blend test accepts.
        font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                           DEFAULT_PITCH, L"Tahoma");
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override { DeleteObject(font); }

    // Each call changes the shared state's position, text and text switch, then draws into a fresh
    // bitmap, so results of successive calls are comparable.
    Image Paint(int position, const char *text, bool showText = true)
    {
        bool redraw = false;
        state.SetPos(position, kWidth, redraw);
        state.SetText(text);
        state.ShowText(showText);
        void *bits = nullptr;
        const HDC dc = CreateCompatibleDC(nullptr);
        const HBITMAP bitmap = CreatePixelBitmap(kWidth, kHeight, &bits);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        PaintTextProgress(dc, RECT{0, 0, kWidth, kHeight}, state, font, false);
        // GDI may batch drawing; flushing makes sure the pixels are in the memory before it is
        // read directly.
        GdiFlush();
        const auto *pixels = static_cast<const std::uint32_t *>(bits);
        Image image;
        // Only the three colour bytes are kept; the top byte is masked off before comparing.
        for (int i = 0; i < kWidth * kHeight; ++i) image.push_back(pixels[i] & 0xFFFFFF);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return image;
    }

    static std::uint32_t At(const Image &image, int x, int y) { return image[y * kWidth + x]; }
    static int CountWhere(const Image &image, int fromX, int toX,
                          const std::function<bool(std::uint32_t)> &test)
    {
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = fromX; x < toX; ++x) count += test(At(image, x, y)) ? 1 : 0;
        }
        return count;
    }

    TextProgressState state;
    HFONT font = nullptr;
};

TEST_F(PaintTest, HalfWayShowsPercentInTwoColoursSplitAtTheEdge)
{
    // An empty text makes the bar draw its percentage; 500 of 1000 puts the edge at column 100.
    const Image image = Paint(500, "");
    const int edge = kWidth / 2;
    for (int y = 0; y < kHeight; ++y) {
        EXPECT_EQ(At(image, 0, y), kRedPixel);
        EXPECT_EQ(At(image, kWidth - 1, y), kWhitePixel);
    }
    // Over the bar the text is white, over the empty part red: only blends
    // of the two appear.
    const auto redWhiteBlend = [](std::uint32_t p) {
        // Every mix of 0xFF0000 and 0xFFFFFF keeps red at 0xFF and green equal to blue, for
        // example 0xFF8080 halfway.
        return (p >> 16) == 0xFF && ((p >> 8) & 0xFF) == (p & 0xFF);
    };
    EXPECT_EQ(CountWhere(image, 0, kWidth, redWhiteBlend), kWidth * kHeight);
    // More than ten non-red pixels on the bar side show that text was drawn over it.
    EXPECT_GT(CountWhere(image, 0, edge, [](std::uint32_t p) { return p != kRedPixel; }), 10);
    EXPECT_GT(CountWhere(image, edge, kWidth, [](std::uint32_t p) { return p != kWhitePixel; }),
              10);
    // What it drew is the text "50%".
    EXPECT_EQ(image, Paint(500, "50%"));
    EXPECT_NE(image, Paint(500, "51%"));
}

TEST_F(PaintTest, PercentAndFilledWidthAreTruncated)
{
    // 999 of 1000 is 99.9%, shown as 99%.
    EXPECT_EQ(Paint(999, ""), Paint(999, "99%"));
    // 200 * 0.999 = 199.8 fills 199 columns.
    const Image bare = Paint(999, "", false);
    // Columns 0 to 198 are the bar, and column 199 is the first of the empty part.
    EXPECT_EQ(At(bare, 198, 0), kRedPixel);
    EXPECT_EQ(At(bare, 199, 0), kWhitePixel);
}

TEST_F(PaintTest, WithoutTextOnlyTheTwoPartsAreDrawn)
{
    struct Case {
        const char *text;
        bool show;
    };
    // Two ways of drawing no text: text switched off, and a single space that leaves no pixels.
    // Position 250 is a quarter of the range, 50 of the 200 columns.
    for (const Case &c : {Case{"Upgrade successful", false}, Case{" ", true}}) {
        const Image image = Paint(250, c.text, c.show);
        EXPECT_EQ(CountWhere(image, 0, 50, [](std::uint32_t p) { return p == kRedPixel; }),
                  50 * kHeight)
            << c.text;
        EXPECT_EQ(CountWhere(image, 50, kWidth, [](std::uint32_t p) { return p == kWhitePixel; }),
                  150 * kHeight)
            << c.text;
    }
}

TEST_F(PaintTest, AFailedRunsBarIsRed)
{
    // At position 1000 the bar fills the whole width, so every pixel must be the failed colour
    // whatever the background.
    state.SetBarColour(kFailedBarColour);
    state.SetBkColour(TextProgressState::kAutomaticColour);
    const Image image = Paint(1000, "", false);
    // Swaps the low and high bytes to turn the 0x00BBGGRR colour into a 0x00RRGGBB pixel.
    const std::uint32_t failed = (kFailedBarColour & 0xFF) << 16 | (kFailedBarColour & 0xFF00) |
                                 (kFailedBarColour >> 16 & 0xFF);
    EXPECT_EQ(CountWhere(image, 0, kWidth, [&](std::uint32_t p) { return p == failed; }),
              kWidth * kHeight);
}

}  // namespace
