// A line the BBS opened and handed over as a descriptor: a connected socket
// or a terminal (a serial port, a pty). The descriptor stays the BBS's: it
// is left open and as found when the connection ends.
#pragma once

#include <memory>
#include <string>

#include "platform/line/connection.h"

namespace zolt {

// A socket is used with per-call non-blocking flags and hangs up when the
// peer shuts it down or resets it; a terminal becomes a serial line
// (`watch_dcd` as for a device). Anything else is refused. Empty result and
// `error` on failure.
std::unique_ptr<Connection> handed_over_connection(int fd, bool watch_dcd, std::string& error);

}  // namespace zolt
