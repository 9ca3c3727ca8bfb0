#include <array>
#include <atomic>
#include <utility>

#include "dpl_link.h"
#include "linnox_init.h"
#include "never_destroyed.h"

namespace linnox {

Link::Link(std::uint8_t portNumber)
    : port(portNumber), channels{Channel(dlogSlots),     Channel(otherSlots[0]),
                                 Channel(otherSlots[1]), Channel(otherSlots[2]),
                                 Channel(otherSlots[3]), Channel(otherSlots[4])}
{
}

namespace {

// One link per port number, built in place: a Link can be neither copied nor
// moved.
struct LinkTable {
    template <std::size_t... Port>
    explicit LinkTable(std::index_sequence<Port...>)
        : links{Link(static_cast<std::uint8_t>(Port))...}
    {
    }
    std::array<Link, ports::kPortTableSize> links;
};

// Never destroyed: the link threads run until the process ends and must never
// see their record torn down, and no joinable std::thread may be destroyed at
// exit.
Link *Table()
{
    static linnox::NeverDestroyed<LinkTable> table{
        std::make_index_sequence<ports::kPortTableSize>()};
    return table.Get().links.data();
}

std::atomic<bool> tableInitialised{false};

}  // namespace

std::optional<Service> ServiceOfType(std::uint8_t type)
{
    if (dpl::IsIpType(type)) return Service::Ip;
    for (std::size_t i = 0; i < kServiceCount; ++i)
        if (kServices[i].type == type && type != dpl::kTypeIpBase) return static_cast<Service>(i);
    return std::nullopt;
}

Link *LinkFor(std::uint8_t port)
{
    if (port > ports::kPortCount) return nullptr;
    return &Table()[port];
}

int Dpl_InitLinkTable()
{
    if (tableInitialised.exchange(true)) return 0;
    Table();
    return 1;
}

}  // namespace linnox
