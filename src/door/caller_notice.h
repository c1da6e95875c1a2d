// What the caller is told when the door ends on an error of the board (a
// file it cannot write): one plain line, without the path or the reason,
// which are for the sysop (the log, standard error or the system's log).
#pragma once

#include <string_view>

namespace zolt {

inline constexpr std::string_view kDoorFailedNotice = "The door could not start. Please tell the sysop.";

// Queues the notice for the caller when the door is open on a line; the
// exit chain's release of the port sends it. Nothing in local mode or
// before the port is open.
void tell_caller_door_failed();

}  // namespace zolt
