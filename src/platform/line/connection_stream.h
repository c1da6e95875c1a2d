// A connection over file descriptors: one to read and one to write (the same
// one for a socket). Used for stdio and for an accepted TCP caller.
#pragma once

#include <memory>
#include <string>

#include "platform/line/connection.h"

namespace zolt {

// `owned`: the descriptors belong to the connection, which makes them
// non-blocking and closes them at the end. Borrowed descriptors (standard
// input and output) are left as found: a pipe or terminal is reopened
// through /proc/self/fd as a private non-blocking description, a socket is
// used with per-call non-blocking flags, a regular file as it is; only when
// none of that works is O_NONBLOCK set on the shared description, and it is
// put back when the connection ends. A terminal as borrowed input is put in
// a serial line's raw mode (connection_serial.h) and given its settings
// back when the connection ends. What the system holds of the output is
// kept small for the connection's life (output_queue.h), on a borrowed
// descriptor as found afterwards. Empty result and `error` on failure.
std::unique_ptr<Connection> stream_connection(int in_fd, int out_fd, bool owned, std::string& error);

}  // namespace zolt
