// The signals that end a run from outside, and the wake that lets every wait
// see them at once. The handlers only note the signal and write a byte to a
// pipe (the wake handle) that the clock's waits poll beside their own
// handles, so a signal that arrives just before a wait still ends it; the
// waits' callers then look at the notes.
//
//   SIGHUP          the caller's line or the sysop's session went away: a
//                   hang-up of every connection (platform/line/line_signals.h)
//   SIGTERM, SIGINT the system or the sysop stops the door: a stop that the
//                   door's guards end the run with, through its exits
#pragma once

namespace zolt {

// Installs the SIGTERM and SIGINT handlers and the wake pipe; later calls
// do nothing.
void install_stop_signals();

// The number of the first stop signal that arrived, or 0.
int stop_signal_received();
// "SIGTERM", "SIGINT", "SIGHUP" or "a signal".
const char* stop_signal_name(int signal_number);

// The wake pipe's read end (readable once a signal arrived since the last
// drain), or -1 before any handler is installed.
int signal_wake_handle();
// Creates the wake pipe when there is none yet (before a handler that
// writes to it is installed).
void ensure_signal_wake();
// Called from a signal handler: makes the wake handle readable.
// Async-signal-safe.
void signal_wake();
// Takes what the handlers wrote, so that the next wait sleeps again; the
// notes stay.
void drain_signal_wake();

// Forgets a stop signal that arrived (tests that raise one).
void forget_stop_signal();

}  // namespace zolt
