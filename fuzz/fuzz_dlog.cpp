// The debug log recorder's reassembly and frame parser on port 0, fed in
// inputs of arbitrary lengths: every frame handed to the callback starts with
// the sync word and its tag, and lies whole in memory.
//
// Input: a series of (length byte, bytes) inputs; length byte b < 250 gives
// 2 * b bytes (the link gives at most 510), b >= 250 gives far larger inputs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "linnox.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

volatile std::uint32_t sink;

void OnFrame(int port, int tag, std::uint8_t *message)
{
    Require(port == 0);
    static constexpr std::uint8_t kSync[4] = {0x12, 0x34, 0x56, 0x78};
    const std::uint8_t *frame = message - 6;
    Require(std::memcmp(frame, kSync, 4) == 0);
    Require(tag == (frame[4] << 8 | frame[5]));
    const std::size_t payload = std::size_t(message[2]) << 8 | message[3];
    Require(payload <= 2048);
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < 12 + payload; ++k) sum += message[k];
    sink = sum;
}

bool OpenOnce()
{
    Require(Dlog_Open(0, nullptr, 0) == 1);
    Require(Dlog_RegisterCallback(0, OnFrame) == 1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool opened = OpenOnce();
    (void)opened;
    std::size_t at = 0;
    std::vector<std::uint8_t> input;
    while (at < size) {
        const std::uint8_t b = data[at++];
        const std::size_t wanted = b < 250 ? 2u * b : std::size_t(b - 249) * 1500u;
        const std::size_t n = std::min(wanted, size - at);
        // A copy of exactly n bytes, so that a read past the input is caught.
        input.assign(data + at, data + at + n);
        Dlog_InputData(0, static_cast<std::uint16_t>(n), input.data());
        at += n;
    }
    return 0;
}
