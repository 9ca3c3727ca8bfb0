/*
 * Copies each frame handed to the recorder callback, header and payload, into a static list.
 */
#include "frame_log.h"

std::vector<SeenFrame> FrameLog::frames;

void FrameLog::Callback(int port, int tag, std::uint8_t *message)
{
    const std::size_t length = (std::size_t{message[2]} << 8) | message[3];
    frames.push_back({port, tag, std::vector<std::uint8_t>(message, message + 12 + length)});
}
