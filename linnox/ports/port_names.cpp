/*
 * Turns Windows port names into port numbers and builds the texts that show ports 1 to kPortCount
 * with their names. PortNumberOfName is the test that listed names pass through, and
 * NamedPortTexts reads the resulting list.
 */
#include "ports/port_names.h"

#include <algorithm>
#include <cctype>

#include "ports/port_limits.h"

namespace linnox::ports {

int PortNumberOfName(const std::string &portName)
{
    // Only "COM" in any case plus one or two digits fits: "COM7" and "com12" give 7 and 12, while
    // "COM07" (leading zero), "COM1A" and numbers above kPortCount give 0.
    if (portName.size() < 4 || portName.size() > 5) return 0;
    for (std::size_t k = 0; k < 3; ++k) {
        if (std::toupper(static_cast<unsigned char>(portName[k])) != "COM"[k]) return 0;
    }
    if (portName[3] == '0') return 0;
    int number = 0;
    for (std::size_t k = 3; k < portName.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(portName[k]))) return 0;
        number = number * 10 + (portName[k] - '0');
    }
    return number <= kPortCount ? number : 0;
}

std::string WithoutPortSuffix(const std::string &friendlyName, int port)
{
    const std::string suffix = " (COM" + std::to_string(port) + ")";
    // Strictly longer, so a name that is nothing but the suffix is kept whole.
    if (friendlyName.size() > suffix.size() &&
        friendlyName.compare(friendlyName.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return friendlyName.substr(0, friendlyName.size() - suffix.size());
    }
    return friendlyName;
}

std::vector<std::string> NamedPortTexts(const std::vector<NamedPort> &listed)
{
    std::vector<std::string> texts;
    for (int port = 1; port <= kPortCount; ++port) {
        std::string text = "COM" + std::to_string(port);
        // The first entry for a port wins, so entries placed earlier in listed take precedence.
        const auto named = std::find_if(listed.begin(), listed.end(),
                                        [port](const NamedPort &p) { return p.port == port; });
        if (named == listed.end()) {
            text += " (absent)";
        } else if (!named->name.empty()) {
            text += " \u2013 " + named->name;
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace linnox::ports
