// The system's log (syslog with the ident "zolt"; the journal under
// systemd): the last place for a run-time error or a fatal stop that
// neither the door's log nor standard error could take, for example under
// xinetd, where standard error is the caller's socket, when the log file
// cannot be written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zolt {

// Writes one line at error priority through the sink.
void write_system_log_line(std::string_view line);

// What the system's syslog puts before each line, so that the lines of a
// board's nodes tell apart ("Node 2: "); the door layer sets it up. Empty
// (or no function) adds nothing.
using SystemLogLabel = std::function<std::string()>;
SystemLogLabel& system_log_label();

// Where the lines go: the system's syslog unless a test puts another sink
// in place.
using SystemLogSink = std::function<void(std::string_view)>;
SystemLogSink& system_log_sink();
// The system's syslog as the sink again, and no label, as a new run finds
// them (the platform layer's reset).
void reset_system_log_sink();

}  // namespace zolt
