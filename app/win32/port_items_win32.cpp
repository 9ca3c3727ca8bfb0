#include "port_items_win32.h"

#include "ports/port_limits.h"

std::vector<std::string> WindowsPortItems()
{
    std::vector<std::string> items;
    for (int port = 1; port <= linnox::ports::kPortCount; ++port) {
        items.push_back("COM" + std::to_string(port));
    }
    return items;
}
