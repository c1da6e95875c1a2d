// A TCP connection the door makes itself, to a port where the BBS waits
// for it.
#pragma once

#include <memory>
#include <string>

#include "platform/line/connection.h"

namespace zolt {

// Connects to host:port (an empty host: this machine), trying each address
// the name resolves to, each for a bounded time spent sleeping in poll().
// A SIGHUP during the wait gives up. Empty result and `error` on failure.
std::unique_ptr<Connection> dial_tcp(const std::string& host, const std::string& port, std::string& error);

}  // namespace zolt
