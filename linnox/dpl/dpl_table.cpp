#include <atomic>
#include <new>

#include "dpl_link.h"
#include "linnox_init.h"

namespace linnox {

Link::Link(std::uint8_t portNumber)
    : port(portNumber), channels{Channel(dlogSlots),     Channel(otherSlots[0]),
                                 Channel(otherSlots[1]), Channel(otherSlots[2]),
                                 Channel(otherSlots[3]), Channel(otherSlots[4])}
{
}

namespace {

// The table lives in static storage that is never destroyed: the link threads
// run until the process ends and must never see their record torn down, and
// no joinable std::thread may be destroyed at exit.
alignas(Link) unsigned char linkStorage[ports::kPortTableSize * sizeof(Link)];

Link *BuildTable()
{
    auto *raw = reinterpret_cast<Link *>(linkStorage);
    for (std::size_t p = 0; p < ports::kPortTableSize; ++p)
        new (&raw[p]) Link(static_cast<std::uint8_t>(p));
    return std::launder(raw);
}

Link *Table()
{
    static Link *const links = BuildTable();
    return links;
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
