#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The line linnox-dlog prints for one log message, and the interfaces the
// user asked for.

// Selects the interfaces named (all when names is empty); false with error
// set for a name the catalogue does not know.
bool SelectInterfaces(const std::vector<std::string> &names, std::string &error);

// Whether a message of this interface is printed.
bool IsWanted(int interfaceId);

// "tag<TAB>interface<TAB>primitive<TAB>payload length\n"; names where the
// catalogue has them, numbers otherwise. message points at header byte 0,
// its length big-endian.
std::string FrameLine(int tag, const std::uint8_t *message);
