#pragma once

#include <cstdint>
#include <string_view>

// The device's message system: interface names in interface-id order, each
// with its primitive names in primitive-id order. Constant data generated from
// tools/linnox-dlog/catalogue.txt.
namespace linnox::catalogue {

inline constexpr int kInterfaceCount = 190;
inline constexpr int kPrimitiveTotal = 1802;

struct Interface {
    const char *name;
    const char *const *primitives;  // null when primitiveCount is 0
    std::uint32_t primitiveCount;
};

extern const Interface kInterfaces[kInterfaceCount];

// Id of the first interface (in id order) named exactly name; -1 if none.
int FindInterface(std::string_view name);
// Id of the first primitive of interface iface named exactly name; -1 if none
// or iface is out of range.
int FindPrimitive(int iface, std::string_view name);

}  // namespace linnox::catalogue
