// The programmer's commands against a device whose every answer is fuzz
// input, on both transports: replies of any bytes, any split into Upgrade
// messages, cut off anywhere, late answers left over for the next command.
// The serial and DPL functions are replaced here, and so is the DPL
// transport's wait: each pause between polls advances a fake clock by its
// length and costs no time.
//
// Input: byte 0 chooses the transport (bit 0) and the WRITEBUFF size
// (bits 1-3); the rest is what the device answers. Direct transport: the
// bytes as they come. DPL transport: each message the host sends lets the
// device answer with a count byte k (k & 3 messages), each message a length
// byte b and 2 * b bytes (at most 510).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "linnox.h"
#include "prg.h"
#include "prg_transport.h"

namespace {

const std::uint8_t *answer = nullptr;
std::size_t answerLeft = 0;
unsigned released = 0;  // DPL messages the device has sent and the host not yet polled

std::uint64_t fakeNowMs = 0;
std::uint64_t FakeNow()
{
    return fakeNowMs;
}
void FakePause(std::uint32_t ms)
{
    fakeNowMs += ms;
}
const prg::DplWaitSeam kFakeWait{FakeNow, FakePause};

std::size_t Take(std::size_t wanted, std::uint8_t *to)
{
    const std::size_t n = wanted < answerLeft ? wanted : answerLeft;
    std::memcpy(to, answer, n);
    answer += n;
    answerLeft -= n;
    return n;
}

}  // namespace

extern "C" {

int Com_Write(uint8_t, uint16_t, const uint8_t *)
{
    return 1;
}

int Com_Read(uint8_t, uint16_t length, uint8_t *buffer)
{
    return Take(length, buffer) == length ? 1 : 0;
}

int Com_SetReadTimeout(uint8_t, uint32_t)
{
    return 1;
}

int Com_PurgeRead(uint8_t)
{
    return 1;
}

int Dpl_UpgradeSendMsg(uint8_t, uint16_t length, const uint8_t *)
{
    if (length == 0) return 0;
    std::uint8_t count = 0;
    if (Take(1, &count) == 1) released += count & 3u;
    return 1;
}

int Dpl_UpgradeSetAckResponse(uint8_t, int)
{
    return 1;
}

int Dpl_UpgradePollMsg(uint8_t, uint16_t *length, uint8_t *buffer)
{
    std::uint8_t b = 0;
    if (released == 0 || Take(1, &b) == 0) return 0;
    --released;
    // A copy first: the caller's buffer must take a whole 510-byte message.
    std::uint8_t message[510];
    const std::size_t n = Take(2u * b, message);
    std::memcpy(buffer, message, n);
    *length = static_cast<uint16_t>(n);
    return 1;
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    static const std::uint32_t kSizes[8] = {0, 1, 7, 8, 224, 427, 428, 8192};
    const bool dpl = (data[0] & 1) != 0;
    const std::uint32_t writeSize = kSizes[(data[0] >> 1) & 7];
    answer = data + 1;
    answerLeft = size - 1;
    released = 0;

    prg::DplResetForTest();
    prg::SetDplWaitSeam(&kFakeWait);
    Prg_SetPort(1);
    Prg_SetTransport(dpl ? 1 : 0);
    const std::vector<std::uint8_t> block(writeSize, 0x5A);
    std::uint16_t id = 0;
    int echo = 0;
    std::uint32_t checksum = 0;
    Prg_Ping();
    Prg_GetId(&id);
    Prg_EraseSect(0x10000, &echo);
    Prg_WriteBuff(writeSize, 0, block.data());
    Prg_WriteSect(writeSize, 0, 0x10000, &checksum);
    Prg_Boot();
    return 0;
}
