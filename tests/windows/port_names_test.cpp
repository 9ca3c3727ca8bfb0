// The ports the system lists, under wine: wine's SetupAPI knows no serial
// devices, and its serial device map names the kernel device of every port
// mapped in the prefix ("\Device\Serial19" for COM20), whether or not a line
// is behind it. The port served here is listed by its kernel name; the
// host's own /dev/ttyS0, which wine adds as COM33, is not a port of ours.

#include "ports/port_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ports/port_limits.h"

namespace {

TEST(PortNamesOnWindows, TheServedPortIsListedWithItsName)
{
    const char *served = std::getenv("LINNOX_TEST_PORT");
    ASSERT_NE(served, nullptr);
    const int port = std::atoi(served);
    const std::vector<linnox::ports::NamedPort> listed = linnox::ports::ListNamedPorts();
    for (const linnox::ports::NamedPort &p : listed) {
        EXPECT_GE(p.port, 1);
        EXPECT_LE(p.port, linnox::ports::kPortCount);
        EXPECT_FALSE(p.name.empty()) << "COM" << p.port;
    }
    const std::vector<std::string> texts = linnox::ports::NamedPortTexts(listed);
    EXPECT_EQ(texts.at(static_cast<std::size_t>(port - 1)),
              "COM" + std::to_string(port) + " \u2013 \\Device\\Serial" + std::to_string(port - 1));
}

}  // namespace
