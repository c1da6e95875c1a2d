// What the sysop must learn when the board's set-up is wrong (a line that
// cannot be opened, a directory that is not there): one line that names the
// mistake and what to do, said where the sysop looks and never on the
// caller's line.
#pragma once

#include <string_view>

namespace zolt {

// The line on the sysop's screen, on standard error unless standard error
// is the caller's line, and in the door's log; in the system's log when the
// door keeps no log or the log cannot take it. A log that cannot take it
// ends the run as its own run-time error once the line is in the system's
// log.
void tell_sysop(std::string_view line);

// A note the run goes on after: the line in the door's log, else in the
// system's log when the door keeps no log or the log cannot take it (the
// log's own failure is not the run's end here). Not on the sysop's screen.
void note_for_sysop(std::string_view line);

}  // namespace zolt
