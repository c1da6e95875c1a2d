// A TCP listener that waits for one caller.
#pragma once

#include <memory>
#include <string>

#include "platform/line/connection.h"

namespace zolt {

// Listens on host:port (an empty host: every address), waits for the first
// caller by sleeping in poll(), takes that caller and stops listening. A
// SIGHUP during the wait gives up. Empty result and `error` on failure.
std::unique_ptr<Connection> accept_tcp_caller(const std::string& host, const std::string& port, std::string& error);

// The line over a connected TCP socket (accepted or dialled), with Nagle's
// delay off; it owns `fd`, which is closed when no line can be made.
std::unique_ptr<Connection> tcp_line(int fd, std::string& error);

}  // namespace zolt
