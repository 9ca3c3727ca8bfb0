/*
 * Linnox: serial ports by number, the DPL link and its service channels,
 * the debug log recorder, the message filter and the IP sub-channels.
 * linnox(3) gives an overview, an example program and the catalogue of
 * interface and primitive names; this header is the reference.
 *
 * Conventions for every function below:
 *  - Plain C calling convention; no exceptions cross this interface. Results
 *    are 1 (or non-zero) for success and 0 for failure unless the comment
 *    says otherwise; Linnox_GetLastFailure tells why a call on a port failed.
 *  - Only the low 8 bits of a port argument and the low 16 bits of a length
 *    argument count (the parameter types enforce this for C callers).
 *  - Port 0 is the null port for the serial and link functions, and the
 *    offline port of the recorder and filter (fed by the program itself);
 *    ports 1 to 32 are real ports; 33 to 255 are refused. Port n opens the
 *    device named by the environment variable LINNOX_COM<n> when set and not
 *    empty, else by the first port map file that has a line COM<n>=path:
 *    the user's $XDG_CONFIG_HOME/linnox/ports.conf (~/.config/linnox/ when
 *    XDG_CONFIG_HOME is unset), then /etc/linnox/ports.conf; else
 *    /dev/ttyS<n-1>. The files are read at every opening (linnox-ports --map
 *    writes the user's). A map file that is there but cannot be read refuses
 *    the ports it may map instead of passing them to /dev/ttyS<n-1>; one that
 *    another user owns or can write is ignored. Malformed lines are skipped
 *    and reported once on standard error.
 *  - Every buffer passed in belongs to the caller and is not kept after the
 *    call. Data handed to a callback belongs to Linnox and is valid only
 *    during the call.
 *  - Threads. Each port whose link was opened has two threads of Linnox's:
 *    a receive thread and a dispatch thread. Every callback of a live port
 *    (Dpl_*, Dlog_, Osmsg_, Ip_ callbacks) runs on that port's dispatch
 *    thread, one at a time; a callback may send on its port but must not
 *    close its link. Callbacks of port 0 run on the thread that feeds
 *    Dlog_InputData or Osmsg_Filter. The threads are started at a port's
 *    first Dpl_Open and never end: they only pause while the link is closed.
 *    So the library is never unloaded (dlclose leaves it mapped), and a
 *    child made by fork has no link threads: open links only in the process
 *    that uses them, and in a child use only Com_ functions on ports the
 *    child opened itself.
 *  - Limits: a DPL message is 1 to 510 bytes (two 255-byte pieces); receive
 *    rings hold 99 Dlog messages and 9 of each other channel (the seven Ip
 *    sub-channels share one ring of 9); 4 recorders at once; file name
 *    patterns of 127 characters; info texts of 2047 bytes.
 */
#ifndef LINNOX_H
#define LINNOX_H

#include <stdint.h>

/* On Windows a caller that defines some of these functions itself (a test's
 * fakes) defines LINNOX_NO_DLLIMPORT: its calls then go through the import
 * library's stubs, and its own definitions win. */
#if defined(_WIN32) && defined(LINNOX_BUILD)
#define LINNOX_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(LINNOX_NO_DLLIMPORT)
#define LINNOX_API __declspec(dllimport)
#elif defined(LINNOX_BUILD)
#define LINNOX_API __attribute__((visibility("default")))
#else
#define LINNOX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* -------------------------------------------------------- why it failed */

/* The reason of the last failure on a port. */
typedef struct Linnox_Failure {
    /* An errno value; 0: nothing has failed yet. */
    int code;
    /* Short and zero-terminated, as "Com_Open: /dev/ttyUSB0: Permission
     * denied". */
    char text[120];
    /* For a Com_Read or Com_Write that ended early: the bytes asked for and
     * the bytes moved; otherwise both 0. */
    uint32_t requested;
    uint32_t transferred;
} Linnox_Failure;

/* Copies the last failure recorded for port (0 to 32) into *failure: 1; 0 for
 * ports above 32 or a null failure. Every function below that fails on a
 * port records why there (what it returns is unchanged); successes clear
 * nothing, so look right after the failing call. Records are per port and
 * may be read from any thread; a failure on another thread of the same port
 * may replace the one you look for. Never waits. Codes used: ENOENT,
 * EACCES, EBUSY (held by another process or already open), ENOTTY (not a
 * serial device), EIO (hung up), ETIMEDOUT (a read, write or ACK wait ran
 * out; also Dpl_Close giving up on a callback), ECANCELED (a read ended by
 * Com_PurgeRead or a closing), EBADF (port not open), ENOTCONN (link not
 * open), EMSGSIZE (message over 510 bytes, sent or received), EDEADLK
 * (Dpl_Close from its own callback), ENAMETOOLONG, ENOSPC (no recorder free),
 * and the errno of a failed file or system call. */
LINNOX_API int Linnox_GetLastFailure(uint8_t port, Linnox_Failure *failure);

/* ---------------------------------------------------------------- serial */

/* Serial functions may be called from any thread. They never allocate.
 *
 * Opens a port with 8 data bits, no parity, the device's stop bits, no flow
 * control, DTR and RTS low, and the default time-outs (read interval 1000 ms,
 * read total 200 ms per byte + 1000 ms, write total 1000 ms per byte +
 * 1000 ms). The opening is exclusive. Port 0: 1, nothing done. 0 for ports
 * above 32, a port already open, or any failing step. */
LINNOX_API int Com_Open(uint8_t port, uint32_t baud);
/* Port 0: 0. Port not open: non-zero, nothing done. Otherwise closes the
 * device and returns non-zero on success. */
LINNOX_API int Com_Close(uint8_t port);
/* Port 0: 1, data discarded. Not open: 0. Otherwise 1 only when every byte
 * was sent within the write time-out. Blocks until the bytes have left the
 * line (their line time at the baud rate, about 1 ms per byte at 9600).
 * Concurrent writes on one port are serialised: each call's bytes go out
 * contiguously. */
LINNOX_API int Com_Write(uint8_t port, uint16_t length, const uint8_t *data);
/* Length 0: 1 at once. Port 0 or not open: 0. Otherwise 1 only when exactly
 * length bytes were read within the read time-outs; on 0 the bytes that did
 * arrive are in buffer. A Com_PurgeRead from another thread ends the read
 * with 0. */
LINNOX_API int Com_Read(uint8_t port, uint16_t length, uint8_t *buffer);
/* Discards unread input and ends a read in progress with 0. Port 0: 0. Not
 * open: non-zero, nothing done. May be called from any thread. */
LINNOX_API int Com_PurgeRead(uint8_t port);
/* Sets the read interval, the read per-byte total and the read constant all
 * to timeout ms (0: wait until all requested bytes arrive). Port 0: 1. Not
 * open: 0. */
LINNOX_API int Com_SetReadTimeout(uint8_t port, uint32_t timeout);
/* Raise (on != 0) or lower a line. Port 0: 1. Not open: 0. 0 when the device
 * has no such line. */
LINNOX_API int Com_SetDtr(uint8_t port, int on);
LINNOX_API int Com_SetRts(uint8_t port, int on);
/* Read one modem status line into *state (1 active, 0 not). Port 0: *state =
 * 1, result 1. Not open or unreadable: 0, *state untouched. */
LINNOX_API int Com_GetDcd(uint8_t port, int *state);
LINNOX_API int Com_GetCts(uint8_t port, int *state);
LINNOX_API int Com_GetRi(uint8_t port, int *state);
LINNOX_API int Com_GetDsr(uint8_t port, int *state);

/* -------------------------------------------------------------- DPL link */

/* The nine counters of a link; they add up over every opening of the port. */
typedef struct Dpl_Stats {
    uint32_t dlogOverflows; /* Dlog pieces dropped on a full ring */
    uint32_t tpiOverflows;  /* Tpi pieces dropped on a full ring */
    uint32_t ipOverflows;   /* Ip pieces dropped on a full ring */
    uint32_t txAcked;       /* frames sent and acknowledged */
    uint32_t txAckTimeouts; /* attempts whose 400 ms ACK wait ran out */
    uint32_t txFailed;      /* frames given up after three attempts */
    uint32_t rxFrames;      /* intact frames received */
    uint32_t rxErrors;      /* damaged frames (NAK bytes sent) */
    uint32_t rxNaks;        /* NAK bytes received */
} Dpl_Stats;

/* 1 when the link is open; 0 for ports above 32, a link already open, a
 * serial port that cannot be opened (also one the program opened with
 * Com_Open), a thread that cannot be started, or a call from a callback of
 * the port. The port's receive and dispatch threads start at its first
 * opening. Port 0 opens a link that carries nothing. The program may still
 * use the Com_ functions on the port (DTR, purge, read time-out). */
LINNOX_API int Dpl_Open(uint8_t port, uint32_t baud);
/* 1 when the link is closed: the serial port is closed, and no callback of
 * the port runs any more (the one in progress when the call began has
 * returned). Dispatch stops between messages once the closing begins; the
 * messages still waiting stay in their rings (see Dpl_*PollMsg). Blocks for
 * the callback in progress, for a send in progress to end its current piece,
 * and for the receive thread's current read: with the default time-outs
 * about 1.3 s at most, up to 5.1 s.
 * 0: ports above 32, a link not open, a call from a callback of the same
 * port (refused at once: that callback would have to return first), or a
 * callback still running after 5.1 s. In that last case the link is closed
 * to the program (Dpl_IsOpen gives 0, no further callback starts, sends
 * fail) but its serial port stays open until the next Dpl_Close or
 * Dpl_Open, which finishes the closing once the callback has returned.
 * Rule for all three closers (Dpl_Close, Dlog_Close, Osmsg_Close): never
 * hold, while closing, a lock that your callback takes; they wait for the
 * callback of the port and give up with 0 after 5.1 s. */
LINNOX_API int Dpl_Close(uint8_t port);
/* The open flag; 0 for ports above 32. It stays 1 when the device hangs up
 * (an unplugged adapter): sends then fail, and only Dpl_Close clears it. */
LINNOX_API int Dpl_IsOpen(uint8_t port);
/* Copies the nine counters: 1; 0 for ports above 32 (stats untouched). */
LINNOX_API int Dpl_GetStats(uint8_t port, Dpl_Stats *stats);
/* 1 when the port's receive thread runs in a real-time scheduling class
 * (granted by RLIMIT_RTPRIO or CAP_SYS_NICE), so that it acknowledges frames
 * in time on a busy machine; 0 otherwise, before the port's first opening,
 * and for ports above 32. */
LINNOX_API int Dpl_IsRealTime(uint8_t port);
/* Writes 2 to each of version and revision that is not null: the version of
 * this interface (2.2), not the release version of the package. */
LINNOX_API void Linnox_GetVer(uint16_t *version, uint16_t *revision);

/* ------------------------------------------------------ service channels */

/* Called on the port's dispatch thread once per received message of 1 to
 * 510 bytes; data is valid only during the call. The result is ignored. */
typedef void (*Dpl_MsgCallback)(uint8_t port, uint16_t length, uint8_t *data);
typedef void (*Dpl_IpMsgCallback)(uint8_t port, uint8_t subchannel, uint16_t length, uint8_t *data);

/* Channels, their DPL type codes and rings: Dlog 0x01 (99 messages), Tpi
 * 0x02 (9), Datafax 0x04 (9), Upgrade 0x05 (9), Stdio 0x07 (9), Ip 0x81 to
 * 0x87 for sub-channels 1 to 7 (9 shared). A full ring drops what arrives
 * (the frames are still acknowledged); Dlog, Tpi and Ip count the drops in
 * Dpl_Stats. Callbacks are served in turn, one message per channel.
 *
 * Acceptance is off for every channel until Dpl_*SetAckResponse switches it
 * on: until then received frames are neither stored nor acknowledged, so a
 * registered callback gets nothing and the device repeats its frames.
 *
 * For every channel:
 *  RegisterCallback: 1 when stored (null removes); 0 if a callback is given
 *    while the channel already has one. Never waits; a callback removed
 *    while its message is being handed out is not called.
 *  PollMsg: never waits; 1 with the oldest message (buffer needs room for 510
 *    bytes); 0 if the channel has a callback or no message waits (outputs
 *    untouched).
 *  SendMsg: blocks until every 255-byte piece is acknowledged (1) or one
 *    piece went three times unacknowledged (0, after about 300 ms plus the
 *    line time); 0 at once if the link is closed, length is 0 or over 510
 *    (a receiver cannot join more than two pieces; nothing is sent). Sends
 *    from several threads are serialised. A received message over 510
 *    bytes is dropped whole (counted where the channel counts drops).
 *  SetAckResponse: switches acceptance of received frames on (non-zero) or
 *    off; always 1.
 * Ports above 32 give 0 with nothing done. The Upgrade channel keeps its
 * callback and acceptance through Dpl_Close; the others are cleared. */
LINNOX_API int Dpl_DlogRegisterCallback(uint8_t port, Dpl_MsgCallback callback);
LINNOX_API int Dpl_DlogPollMsg(uint8_t port, uint16_t *length, uint8_t *buffer);
LINNOX_API int Dpl_DlogSendMsg(uint8_t port, uint16_t length, const uint8_t *data);
LINNOX_API int Dpl_DlogSetAckResponse(uint8_t port, int accept);

LINNOX_API int Dpl_TpiRegisterCallback(uint8_t port, Dpl_MsgCallback callback);
LINNOX_API int Dpl_TpiPollMsg(uint8_t port, uint16_t *length, uint8_t *buffer);
LINNOX_API int Dpl_TpiSendMsg(uint8_t port, uint16_t length, const uint8_t *data);
LINNOX_API int Dpl_TpiSetAckResponse(uint8_t port, int accept);

/* Ip: sub-channels 1 to 7 share one ring; SendMsg refuses other sub-channels;
 * SetAckResponse sets (set != 0) or clears the mask's bits (bit k-1 stands
 * for sub-channel k). */
LINNOX_API int Dpl_IpRegisterCallback(uint8_t port, Dpl_IpMsgCallback callback);
LINNOX_API int Dpl_IpPollMsg(uint8_t port, uint8_t *subchannel, uint16_t *length, uint8_t *buffer);
LINNOX_API int Dpl_IpSendMsg(uint8_t port, uint8_t subchannel, uint16_t length,
                             const uint8_t *data);
LINNOX_API int Dpl_IpSetAckResponse(uint8_t port, uint8_t mask, int set);

/* Datafax and Stdio messages are received only through a callback. */
LINNOX_API int Dpl_DatafaxRegisterCallback(uint8_t port, Dpl_MsgCallback callback);
LINNOX_API int Dpl_DatafaxSendMsg(uint8_t port, uint16_t length, const uint8_t *data);
LINNOX_API int Dpl_DatafaxSetAckResponse(uint8_t port, int accept);

LINNOX_API int Dpl_UpgradeRegisterCallback(uint8_t port, Dpl_MsgCallback callback);
LINNOX_API int Dpl_UpgradePollMsg(uint8_t port, uint16_t *length, uint8_t *buffer);
LINNOX_API int Dpl_UpgradeSendMsg(uint8_t port, uint16_t length, const uint8_t *data);
LINNOX_API int Dpl_UpgradeSetAckResponse(uint8_t port, int accept);

LINNOX_API int Dpl_StdioRegisterCallback(uint8_t port, Dpl_MsgCallback callback);
LINNOX_API int Dpl_StdioSendMsg(uint8_t port, uint16_t length, const uint8_t *data);
LINNOX_API int Dpl_StdioSetAckResponse(uint8_t port, int accept);

/* ---------------------------------------------------- debug log recorder */

/* Called once per log frame; message points at header byte 0 of the log
 * message and is valid only during the call. A frame as the recorder reads
 * it, every field big-endian: sync 12 34 56 78, tag (2 bytes), then the log
 * message: interface id, primitive id, payload length L (2 bytes, at most
 * 2048), 8 more header bytes, L payload bytes. */
typedef void (*Dlog_FrameCallback)(int port, int tag, uint8_t *message);

/* 1: recorder open on the port (opening its link at 115200 when needed),
 * and with a pattern its first file created. 0, with nothing left open:
 * port above 32, a recorder already on the port, all 4 recorders in use, the
 * link cannot be opened or is fed to another Dlog callback, a pattern over
 * 127 characters or expanding to more, or a first file that cannot be
 * created (missing directory, a directory or symbolic link of that name, no
 * permission). pattern is an strftime pattern applied in UTC (null or empty:
 * no files); period is the rotation period in seconds (0: no rotation).
 * A file of the name already exists: it is appended to (the one already open
 * is kept); nothing recorded is ever emptied. Files are created with mode
 * 0640 less the umask; a symbolic link in their place is refused. After a
 * step of the clock forward, one file is opened for the current period. */
LINNOX_API int Dlog_Open(uint8_t port, const char *pattern, uint32_t period);
/* 1: closed, and no frame callback of the recorder runs any more; 0: no
 * recorder on the port, or an input (with its frame callback) still being
 * processed on another thread after 5.1 s: no further frame is then handed
 * to the frame callback and the link feeds the recorder no more, and a
 * later Dlog_Close finishes the closing. May be called from the recorder's
 * own frame callback (the frames after it are not handed on). Never closes
 * the link. See the closing rule at Dpl_Close. */
LINNOX_API int Dlog_Close(uint8_t port);
LINNOX_API int Dlog_IsOpen(uint8_t port);
/* Feeds received log bytes (the Dpl_MsgCallback form): records them and hands
 * every complete frame to the frame callback at once. Any length is taken;
 * input for one port must come from one thread at a time. Input given from a
 * frame callback of the same port is recorded and parsed after the frames
 * before it, up to 9260 bytes waiting at a time; more is refused. The
 * recorder's own info record (little-endian length) is recognised and handed
 * on with its length big-endian like every frame. */
LINNOX_API void Dlog_InputData(uint8_t port, uint16_t length, uint8_t *data);
/* 1: stored; 0: no recorder, or a callback given while one is registered.
 * Never waits for a frame callback that is running, and neither does
 * Dlog_StoreInfo; Dlog_Close does. */
LINNOX_API int Dlog_RegisterCallback(uint8_t port, Dlog_FrameCallback callback);
/* Stores an info text (its first 2047 bytes and a zero) written as an info
 * record (interface 47, primitive 5, little-endian length, Vardell layout)
 * at the start of each file a rotation opens. Non-zero: stored; 0: no
 * recorder. */
LINNOX_API int Dlog_StoreInfo(uint8_t port, uint16_t length, const uint8_t *data);
/* Copies into *failures how many times, since Dlog_Open, a log file could
 * not be opened (at a rotation) or written (the file is then closed and
 * recording pauses until the next period's file opens): 1; 0 for a port
 * without recorder or a null failures. Never waits. */
LINNOX_API int Dlog_GetFileFailures(uint8_t port, uint32_t *failures);
/* Port 0: 1, nothing sent; otherwise the result of the Dlog send. */
LINNOX_API int Dlog_NotifyZsu(uint8_t port);
/* Build a log frame around a log message (header and payload), padded with
 * 0xFF to a multiple of 6 bytes. Result: the frame length, 0 if the
 * message's length field exceeds 2048. Vardell: the message has a 12-byte
 * header whose length field (bytes 2 and 3) is little-endian, and the tag
 * goes out low byte first; output needs room for 2070 bytes. Tessaro: a
 * 10-byte header with a big-endian length, tag high byte first; room for
 * 2064 bytes. The recorder itself parses only the big-endian layout above. */
LINNOX_API uint16_t Dlog_CreateVardellMsg(uint16_t tag, const uint8_t *message, uint8_t *output);
LINNOX_API uint16_t Dlog_CreateTessaroMsg(uint16_t tag, const uint8_t *message, uint8_t *output);

/* -------------------------------------------------------- message filter */

/* Called for a log message: interfaceId 0 to 189 and primitiveId name it in
 * the catalogue (linnox(3) lists both); message points at header byte 0 and
 * is valid only during the call. */
typedef void (*Osmsg_MsgCallback)(int interfaceId, int primitiveId, int tag, uint8_t *message);

/* 1: open (on ports 1 to 32 opening a recorder with pattern and period when
 * the port has none, and becoming its frame callback); 0: port above 32,
 * filter already open, the recorder cannot be opened (see Dlog_Open) or
 * already has a frame callback, or memory exhausted. Port 0, the offline
 * port, gets no recorder: the program hands each frame to Osmsg_Filter
 * itself, and a non-empty pattern is refused (0). */
LINNOX_API int Osmsg_Open(uint8_t port, const char *pattern, uint32_t period);
/* 1: closed (the port's recorder is closed too), and no filter callback of
 * the port runs any more; 0: not open, or a dispatch still running on
 * another thread after 5.1 s: no further callback is then called, and a
 * later Osmsg_Close finishes the closing. May be called from the filter's
 * own callbacks. See the closing rule at Dpl_Close. */
LINNOX_API int Osmsg_Close(uint8_t port);
/* Dispatches one log message (the Dlog_FrameCallback form): the
 * all-messages callback, then the interface's, then the primitive's. */
LINNOX_API void Osmsg_Filter(int port, int tag, uint8_t *message);
/* 1: stored (null removes the callback); 0: refused (port above 32, filter
 * not open, unknown name, or a callback given while one is registered: a
 * callback is replaced only through null). RegisterAllMsgs needs no open
 * filter: one registered before Osmsg_Open is kept; Osmsg_Close removes all.
 * Names must match the catalogue exactly (see linnox(3) for the interface
 * and primitive names). Never waits for a callback that is running. */
LINNOX_API int Osmsg_RegisterAllMsgs(uint8_t port, Osmsg_MsgCallback callback);
LINNOX_API int Osmsg_RegisterInterface(uint8_t port, const char *interfaceName,
                                       Osmsg_MsgCallback callback);
LINNOX_API int Osmsg_RegisterPrim(uint8_t port, const char *interfaceName,
                                  const char *primitiveName, Osmsg_MsgCallback callback);

/* ------------------------------------------------------------ IP channel */

/* Called with an Ip message of a sub-channel; data is valid only during the
 * call. Delivery rules: a message under 5 bytes is dropped; so is one whose
 * sequence number (low 4 bits of byte 0) repeats that of the message
 * delivered just before on the sub-channel, unless its bytes 1 and 2 are
 * A7 12. */
typedef void (*Ip_ClientCallback)(int length, uint8_t *data);

/* 1: sub-channel (1 to 7) open with callback (opening the link at 115200
 * when needed); 0: failed. Registers the receive function again when the
 * link has dropped it (closed and opened elsewhere), switching acceptance
 * back on for the open sub-channels; 0 when another Ip callback holds the
 * link. */
LINNOX_API int Ip_Open(uint8_t port, uint8_t subchannel, Ip_ClientCallback callback);
/* 1: the sub-channel had a callback and the receive function was
 * registered; 0 otherwise. Never closes the link. */
LINNOX_API int Ip_Close(uint8_t port, uint8_t subchannel);
/* The result of Dpl_IpSendMsg with the same arguments. */
LINNOX_API int Ip_Send(uint8_t port, uint8_t subchannel, uint16_t length, const uint8_t *data);

#ifdef __cplusplus
}
#endif

#endif /* LINNOX_H */
