#pragma once

// Commands of the LBT's flash programmer, on the direct transport (bytes on
// the serial port) or the DPL transport (messages on the link's Upgrade
// channel). Plain functions over one static state, used from one thread.
// The caller opens the port (Com_Open or Dpl_Open) before the first command
// and closes it afterwards. Unless noted, results are 1 for success, 0 for
// failure; nothing is logged.

#include <cstdint>

// Records the port used by every later command. The port is taken to have
// the read time-outs Com_Open gives it until Prg_SetReadTimeout changes them.
void Prg_SetPort(std::uint8_t port);

// Com_SetReadTimeout on the recorded port, and on success the same limits
// for the DPL transport: there a reply is awaited as long as the direct
// transport's Com_Read would wait for it (per byte + constant), so that a
// device slow to answer fares alike on both transports. Its result.
int Prg_SetReadTimeout(std::uint32_t timeoutMs);

// Selects the transport (0 direct, 1 DPL) and switches the port's Upgrade
// channel to accept frames exactly when DPL is used; returns the result of
// Dpl_UpgradeSetAckResponse.
int Prg_SetTransport(int useDpl);

// A reply awaited on the DPL transport is given up as soon as stopAsked
// returns non-zero (the direct transport's read is ended by Com_PurgeRead).
// Null: only the time-out ends it.
void Prg_SetStopQuery(int (*stopAsked)());

// 1 when the programmer echoed PING.
int Prg_Ping();

// Asks the hardware ID; 1 with the ID stored in *hardwareId (may be null).
int Prg_GetId(std::uint16_t *hardwareId);

// Stores size bytes of data in the device's download RAM buffer from
// buffAddr on; 1 when the device's checksum of what it received matches.
// The transfer is sent as several commands of at most kPrgWriteBuffPiece
// bytes each, each verified.
int Prg_WriteBuff(std::uint32_t size, std::uint32_t buffAddr, const std::uint8_t *data);

// Starts erasing the sector at flashAddr. *echo (may be null) receives the
// echo byte received, or 0 when none was received.
int Prg_EraseSect(std::uint32_t flashAddr, int *echo);

// Programs size bytes from the download RAM buffer at buffAddr into the
// flash at flashAddr; 1 with the device's checksum of the programmed data in
// *checksum (may be null). The caller compares it with Prg_Checksum.
int Prg_WriteSect(std::uint32_t size, std::uint32_t buffAddr, std::uint32_t flashAddr,
                  std::uint32_t *checksum);

// Tells the device to start its firmware; 1 when the command went out.
// Nothing is read back.
int Prg_Boot();

// Sum of the n bytes modulo 2^32, exclusive-or 0xAAAAAAAA.
std::uint32_t Prg_Checksum(const std::uint8_t *data, std::uint32_t n);

// What the exchanges met since the last Prg_ResetCounters.
struct PrgCounters {
    std::uint32_t repliesSkipped;    // stale or repeated answers passed over
    std::uint32_t commandsRepeated;  // exchanges repeated after a failure
};
void Prg_GetCounters(PrgCounters *counters);
void Prg_ResetCounters();

// Told of each repeat: the command's name, the repeat's number (1-based),
// the most repeats allowed and why the exchange before it failed. Null: not
// told.
using PrgRepeatSink = void (*)(const char *command, int repeat, int most, const char *reason);
void Prg_SetRepeatSink(PrgRepeatSink sink);

// What came back for the last GETID, ERASESECT, WRITEBUFF or WRITESECT that
// failed (after its repeats): why it failed, as the repeat sink is told
// ("no echo", "wrong echo", "no reply", "checksum does not match", ...), and
// the answer's bytes as far as they came.
struct PrgFailure {
    const char *reason = "";
    int echo = -1;                       // the byte in the echo's place; -1 when none came
    int replied = 0;                     // 1 when a reply block followed the echo
    std::uint32_t checksum = 0;          // the reply's checksum (when replied)
    std::uint32_t expectedChecksum = 0;  // that of the data sent (WRITEBUFF)
};
void Prg_GetLastFailure(PrgFailure *failure);

// 1 when the last command that failed still received answers that only a
// running programmer sends (echoes of other commands): the programmer runs
// but its answers were out of step with the commands.
int Prg_HeardProgrammer();

// Puts the programmer back in step after a failed exchange: drops what is
// left unread, then PING until it is echoed (a few times). 1 when echoed.
int Prg_Resync();

// How often GETID, ERASESECT and WRITEBUFF (each DPL piece) are repeated
// after a failed exchange, each time after Prg_Resync. PING is the probe of
// a running programmer and is not repeated; WRITESECT is repeated by the
// caller, from the sector's erase, since the flash is not written twice.
inline constexpr int kPrgMostRepeats = 3;

// Largest WRITEBUFF payload that fits one command on the DPL transport.
inline constexpr std::uint32_t kPrgDplMaxWriteBuff = 427;

// Largest WRITEBUFF payload on either transport. The device checks a
// transfer with a plain sum of its bytes, which two flipped bits of one
// weight in opposite directions leave unchanged: on a noisy direct line a
// whole 8 KiB transfer carries such a pair now and then, a short piece some
// 19 times less often. DPL frames carry their own check.
inline constexpr std::uint32_t kPrgWriteBuffPiece = kPrgDplMaxWriteBuff;
