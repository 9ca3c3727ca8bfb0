/*
 * Chooses and formats what linnox-dlog prints for each log message. SelectInterfaces marks
 * catalogue interfaces by name in a process-wide table, IsWanted consults that table for each
 * message's interface id, and FrameLine turns the message's four header bytes into one
 * tab-separated line. Selection has to happen before messages are filtered, and the table only
 * ever gains entries.
 */
#include "frame_line.h"

#include <array>
#include <cstdio>

#include "catalogue.h"

namespace {

using linnox::catalogue::kInterfaceCount;
using linnox::catalogue::kInterfaces;

// Indexed by the interface id masked to 8 bits; gAll stays true until a selection with names is
// made.
std::array<bool, 256> gWanted{};  // by interface id
bool gAll = true;

}  // namespace

bool SelectInterfaces(const std::vector<std::string> &names, std::string &error)
{
    // An empty list selects everything; with an unknown name the call fails, but names before it
    // in the list stay marked.
    gAll = names.empty();
    for (const std::string &name : names) {
        bool found = false;
        for (int i = 0; i < kInterfaceCount; ++i) {
            if (name == kInterfaces[i].name) {
                gWanted[static_cast<std::size_t>(i)] = true;
                found = true;
            }
        }
        if (!found) {
            error = "unknown interface " + name;
            return false;
        }
    }
    return true;
}

bool IsWanted(int interfaceId)
{
    // Masking keeps the index within 0–255 for any id.
    return gAll || gWanted[static_cast<std::size_t>(interfaceId & 0xFF)];
}

std::string FrameLine(int tag, const std::uint8_t *message)
{
    const int iface = message[0];
    const int prim = message[1];
    // Bytes 2 and 3 are the big-endian payload length: 0x01, 0x02 gives 258.
    const unsigned length = (unsigned{message[2]} << 8) | message[3];
    std::string ifaceName = std::to_string(iface);
    std::string primName = std::to_string(prim);
    // iface comes from a byte, so it is never negative; ids or primitives outside the catalogue
    // keep their numbers.
    if (iface < kInterfaceCount) {
        ifaceName = kInterfaces[iface].name;
        if (static_cast<std::uint32_t>(prim) < kInterfaces[iface].primitiveCount) {
            primName = kInterfaces[iface].primitives[prim];
        }
    }
    // Tab-separated: some names hold spaces and commas.
    std::array<char, 8> tagText{};
    // The tag is masked to 16 bits: "0x" and four hex digits plus the zero is 7 characters, within
    // the 8 of tagText.
    std::snprintf(tagText.data(), tagText.size(), "0x%04x", static_cast<unsigned>(tag) & 0xFFFF);
    return std::string(tagText.data()) + '\t' + ifaceName + '\t' + primName + '\t' +
           std::to_string(length) + '\n';
}
