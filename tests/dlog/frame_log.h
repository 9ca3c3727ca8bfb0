#pragma once

#include <cstdint>
#include <vector>

// Records every frame a recorder hands to its callback: port, tag and a copy
// of the log message (12-byte header and payload, big-endian length).
struct SeenFrame {
    int port;
    int tag;
    std::vector<std::uint8_t> message;
};

struct FrameLog {
    static std::vector<SeenFrame> frames;
    static void Callback(int port, int tag, std::uint8_t *message);
};
