// The process-wide signals that belong to the caller's line: SIGPIPE is
// ignored (a write to a gone caller reports EPIPE instead of ending the
// program) and SIGHUP is caught and turned into a hang-up of every
// connection, so the door ends the call through its carrier check and the
// exit chain still runs.
#pragma once

namespace zolt {

// Installs both dispositions; later calls do nothing.
void install_line_signals();

// True once a SIGHUP has arrived (after install_line_signals()).
bool hangup_signal_received();
// Clears the note of a hang-up signal (a new run's state).
void forget_hangup_signal();

}  // namespace zolt
