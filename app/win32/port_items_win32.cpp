#include "port_items_win32.h"

#include "ports/port_names.h"

std::vector<std::string> WindowsPortItems()
{
    return linnox::ports::NamedPortTexts(linnox::ports::ListNamedPorts());
}
