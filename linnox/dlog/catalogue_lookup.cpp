/*
 * Finds catalogue ids by a linear search over the constant tables; the first match wins, so a
 * duplicated name resolves to its lowest id, and a miss gives -1.
 */
#include "catalogue.h"

namespace linnox::catalogue {

int FindInterface(std::string_view name)
{
    for (int i = 0; i < kInterfaceCount; ++i) {
        if (name == kInterfaces[i].name) return i;
    }
    return -1;
}

int FindPrimitive(int iface, std::string_view name)
{
    if (iface < 0 || iface >= kInterfaceCount) return -1;
    const Interface &row = kInterfaces[iface];
    for (std::uint32_t k = 0; k < row.primitiveCount; ++k) {
        if (name == row.primitives[k]) return static_cast<int>(k);
    }
    return -1;
}

}  // namespace linnox::catalogue
