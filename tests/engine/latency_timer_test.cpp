// The warning about a USB serial adapter whose latency timer holds back
// every answer, against a sysfs tree of the test's own.

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_dir.h"
#include "upg_line_report.h"

namespace {

namespace fs = std::filesystem;

TEST(LatencyTimer, WarnsAboveOneMillisecondWithTheFix)
{
    struct Case {
        const char *timer;  // content of latency_timer; null: no such file
        bool warned;
    };
    const Case cases[] = {{"16\n", true}, {"2", true},      {"1\n", false},
                          {"0", false},   {nullptr, false}, {"junk", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timer ? c.timer : "(no file)");
        testsupport::ScratchDir dir("dunmere-latency");
        const fs::path sys = dir.Path() / "sys";
        const fs::path device = dir.Path() / "dev" / "ttyUSB7";
        fs::create_directories(device.parent_path());
        std::ofstream(device).put('\n');
        // Ports are often mapped by the adapter's by-id name, a link.
        const fs::path byId = dir.Path() / "usb-FTDI_FT232R-if00-port0";
        fs::create_symlink(device, byId);
        const fs::path timer = sys / "class/tty/ttyUSB7/device/latency_timer";
        fs::create_directories(timer.parent_path());
        if (c.timer) std::ofstream(timer) << c.timer;

        const std::string note = Upg_LatencyTimerNote(byId.string(), sys.string());
        EXPECT_EQ(!note.empty(), c.warned) << note;
        if (c.warned) {
            EXPECT_NE(note.find(byId.string()), std::string::npos) << note;
            EXPECT_NE(note.find("set it to 1 ms"), std::string::npos) << note;
            EXPECT_NE(note.find(timer.string()), std::string::npos) << note;
        }
    }
}

TEST(LatencyTimer, SilentForAPathThatLeadsNowhere)
{
    EXPECT_EQ(Upg_LatencyTimerNote("/nonexistent/ttyUSB0", "/sys"), "");
}

}  // namespace
