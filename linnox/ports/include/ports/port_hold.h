#pragma once

// Whether a serial device is held, and holding one. A device is held by an
// open file description that has its flock (which holds even against root)
// or has set the terminal's exclusive flag (TIOCEXCL, which keeps out the
// programs that do not use flock, but not root). Linnox holds each port it
// opens both ways and takes none that is held either way; the diagnosis
// looks for either. An exclusive flag counts only while another process has
// the device open: one left by an opening that ended without clearing it (a
// hang-up, a crash) holds nothing.

namespace linnox::ports {

// Holds the device open in fd both ways. False with errno set when it cannot
// (EBUSY: another open file description holds it either way, also when this
// process runs as root), holding nothing then.
bool HoldDevice(int fd);

// Undoes HoldDevice before fd is closed: on a pseudo-terminal the exclusive
// flag would otherwise outlive the opening.
void ReleaseDevice(int fd);

// True when another open file description than fd holds fd's device.
bool HeldByOther(int fd);

}  // namespace linnox::ports
