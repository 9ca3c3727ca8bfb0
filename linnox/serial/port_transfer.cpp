// What every read and write does around the device, on every platform.
#include "serial/port_transfer.h"

#include <cerrno>
#include <mutex>

#include "serial/port_io.h"

namespace linnox::serial {

namespace {

int Ended(Transfer &t, std::size_t done, int code)
{
    if (code == 0) return 1;
    t = {done, code};
    return 0;
}

}  // namespace

int ReadPort(PortState &p, std::uint8_t port, std::uint8_t *buffer, std::uint16_t count,
             Transfer &t)
{
    std::lock_guard<std::mutex> readLock(p.readLock);
    PortUse use(p);
    if (!use) return Ended(t, 0, EBADF);
    ReadCall call{p, port, buffer, count, use, 0, {}, 0};
    call.limits = BeginRead(p, buffer, count, call.epoch, call.got);
    const int code = call.got == count ? 0 : ReadDevice(call);
    return Ended(t, call.got, code);
}

int WritePort(PortState &p, std::uint8_t port, const std::uint8_t *data, std::uint16_t count,
              Transfer &t)
{
    // Held for the whole call: two threads' short writes must not interleave,
    // and each write ends when its own bytes have left.
    std::lock_guard<std::mutex> writeLock(p.writeLock);
    PortUse use(p);
    if (!use) return Ended(t, 0, EBADF);
    WriteCall call{p, port, data, count, BeginWrite(p, count), 0};
    return Ended(t, call.sent, WriteDevice(call));
}

}  // namespace linnox::serial
