// The telnet protocol (RFC 854, 855) over another connection, for callers
// that come in through a telnet client.
//
// On open the door offers to echo and to suppress go-ahead (RFC 857, 858)
// and asks for binary transmission both ways (RFC 856). Output doubles
// byte 255 (IAC). Input loses every command and subnegotiation, and the
// client's CR NUL and CR LF both become one CR (the door's Enter). The
// client's own negotiation is answered: binary and suppress-go-ahead are
// accepted, everything else is refused. The parser's state survives between
// reads, so a command split over several reads is still removed.
#pragma once

#include <memory>

#include "platform/line/connection.h"

namespace zolt {

// Wraps `line`; the opening offers are sent (or queued) at once.
std::unique_ptr<Connection> with_telnet(std::unique_ptr<Connection> line);

}  // namespace zolt
