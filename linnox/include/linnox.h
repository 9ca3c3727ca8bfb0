/*
 * Linnox: serial ports by number, the DPL link and its service channels,
 * the debug log recorder, the message filter and the IP sub-channels.
 *
 * Conventions for every function below:
 *  - Plain C calling convention; no error codes, error texts or exceptions
 *    cross this interface. Results are 1 (or non-zero) for success and 0 for
 *    failure unless the comment says otherwise.
 *  - Only the low 8 bits of a port argument and the low 16 bits of a length
 *    argument count (the parameter types enforce this for C callers).
 *  - Port 0 is the null port; ports 1 to 32 are real ports; 33 to 255 are
 *    refused. Port n opens the device named by the environment variable
 *    LINNOX_COM<n>, or /dev/ttyS<n-1> when it is not set.
 *  - Every buffer passed in belongs to the caller. Data handed to a callback
 *    is valid only during the call.
 */
#ifndef LINNOX_H
#define LINNOX_H

#include <stdint.h>

#if defined(LINNOX_BUILD)
#define LINNOX_API __attribute__((visibility("default")))
#else
#define LINNOX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- serial */

/* Opens a port with 8 data bits, no parity, the device's stop bits, no flow
 * control, DTR and RTS low, and the default time-outs (read interval 1000 ms,
 * read total 200 ms per byte + 1000 ms, write total 1000 ms per byte +
 * 1000 ms). The opening is exclusive. Port 0: 1, nothing done. 0 for ports
 * above 32, a port already open, or any failing step. */
LINNOX_API int Com_Open(uint8_t port, uint32_t baud);
/* Port 0: 0. Port not open: non-zero, nothing done. Otherwise closes the
 * device and returns non-zero on success. */
LINNOX_API int Com_Close(uint8_t port);
/* Port 0: 1, data discarded. Not open: 0. Otherwise 1 only when every byte
 * was sent within the write time-out. Concurrent writes on one port are
 * serialised: each call's bytes go out contiguously. */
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
    uint32_t txAckTimeouts; /* attempts whose 100 ms ACK wait ran out */
    uint32_t txFailed;      /* frames given up after three attempts */
    uint32_t rxFrames;      /* intact frames received */
    uint32_t rxErrors;      /* damaged frames (NAK bytes sent) */
    uint32_t rxNaks;        /* NAK bytes received */
} Dpl_Stats;

/* 1 when the link is open; 0 for ports above 32, a link already open, a
 * serial port that cannot be opened, or a thread that cannot be started. The
 * port's receive and dispatch threads start at its first opening. */
LINNOX_API int Dpl_Open(uint8_t port, uint32_t baud);
/* 1 when the link is closed; 0 for ports above 32, a link not open, or
 * threads that do not pause in time. Must not be called from a callback of
 * the same port. */
LINNOX_API int Dpl_Close(uint8_t port);
/* The open flag; 0 for ports above 32. */
LINNOX_API int Dpl_IsOpen(uint8_t port);
/* Copies the nine counters: 1; 0 for ports above 32 (stats untouched). */
LINNOX_API int Dpl_GetStats(uint8_t port, Dpl_Stats *stats);
/* 1 when the port's receive thread runs in a real-time scheduling class
 * (granted by RLIMIT_RTPRIO or CAP_SYS_NICE), so that it acknowledges frames
 * in time on a busy machine; 0 otherwise, before the port's first opening,
 * and for ports above 32. */
LINNOX_API int Dpl_IsRealTime(uint8_t port);
/* Writes 2 to each of version and revision that is not null. */
LINNOX_API void Linnox_GetVer(uint16_t *version, uint16_t *revision);

/* ------------------------------------------------------ service channels */

/* Called on the port's dispatch thread once per received message; data is
 * valid only during the call. The result is ignored. */
typedef void (*Dpl_MsgCallback)(uint8_t port, uint16_t length, uint8_t *data);
typedef void (*Dpl_IpMsgCallback)(uint8_t port, uint8_t subchannel, uint16_t length, uint8_t *data);

/* For every channel:
 *  RegisterCallback: 1 when stored (null removes); 0 if a callback is given
 *    while the channel already has one.
 *  PollMsg: never waits; 1 with the oldest message (buffer needs room for 510
 *    bytes); 0 if the channel has a callback or no message waits (outputs
 *    untouched).
 *  SendMsg: blocks until every 255-byte piece is acknowledged (1) or one
 *    piece went three times unacknowledged (0); 0 if the link is closed or
 *    length is 0.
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
 * message and is valid only during the call. */
typedef void (*Dlog_FrameCallback)(int port, int tag, uint8_t *message);

/* 1: recorder open on the port (opening its link at 115200 when needed);
 * 0: failed. pattern is an strftime pattern applied in UTC (null or empty:
 * no files); period is the rotation period in seconds (0: no rotation).
 * A file of the name already exists: it is appended to (the one already open
 * is kept); nothing recorded is ever emptied. Files are created with mode
 * 0640 less the umask; a symbolic link in their place is refused. After a
 * step of the clock forward, one file is opened for the current period. */
LINNOX_API int Dlog_Open(uint8_t port, const char *pattern, uint32_t period);
/* 1: closed; 0: no recorder on the port. Waits for an input still being
 * processed on another thread; never closes the link. */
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
/* Stores an info text written at the start of each rotated file. Non-zero:
 * stored; 0: no recorder. */
LINNOX_API int Dlog_StoreInfo(uint8_t port, uint16_t length, const uint8_t *data);
/* Port 0: 1, nothing sent; otherwise the result of the Dlog send. */
LINNOX_API int Dlog_NotifyZsu(uint8_t port);
/* Build a log frame around a log message (header and payload). Result: the
 * frame length, 0 if the message's length field exceeds 2048. output needs
 * room for 2070 (Vardell) or 2064 (Tessaro) bytes. */
LINNOX_API uint16_t Dlog_CreateVardellMsg(uint16_t tag, const uint8_t *message, uint8_t *output);
LINNOX_API uint16_t Dlog_CreateTessaroMsg(uint16_t tag, const uint8_t *message, uint8_t *output);

/* -------------------------------------------------------- message filter */

/* Called for a log message; message points at header byte 0 and is valid
 * only during the call. */
typedef void (*Osmsg_MsgCallback)(int interfaceId, int primitiveId, int tag, uint8_t *message);

/* 1: open (opening a recorder with pattern and period when the port has
 * none); 0: failed. */
LINNOX_API int Osmsg_Open(uint8_t port, const char *pattern, uint32_t period);
/* 1: closed (the port's recorder is closed too); 0: not open. Waits for a
 * dispatch still running on another thread. */
LINNOX_API int Osmsg_Close(uint8_t port);
/* Dispatches one log message (the Dlog_FrameCallback form): the
 * all-messages callback, then the interface's, then the primitive's. */
LINNOX_API void Osmsg_Filter(int port, int tag, uint8_t *message);
/* 1: stored; 0: refused (port above 32, filter not open, unknown name, or a
 * callback given while one is registered; RegisterAllMsgs needs no open
 * filter). Names must match the catalogue exactly. Never waits for a
 * callback that is running. */
LINNOX_API int Osmsg_RegisterAllMsgs(uint8_t port, Osmsg_MsgCallback callback);
LINNOX_API int Osmsg_RegisterInterface(uint8_t port, const char *interfaceName,
                                       Osmsg_MsgCallback callback);
LINNOX_API int Osmsg_RegisterPrim(uint8_t port, const char *interfaceName,
                                  const char *primitiveName, Osmsg_MsgCallback callback);

/* ------------------------------------------------------------ IP channel */

/* Called with an Ip message of a sub-channel; data is valid only during the
 * call. */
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
