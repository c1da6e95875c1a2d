// Timed waits with what was written on its way first: a pause that lets the
// caller read a text must not run while the text still waits for the line.
// And the guards of every wait for the line while output waits for a slow
// or stalled caller.
#pragma once

namespace zolt {

// Sends what waits for the caller's line, sleeping while the line takes it
// (a line that takes nothing for 30 s counts as gone); nothing in local
// mode or without an open port. Keys are not read during this wait.
void send_waiting_output();

// send_waiting_output, then a wait of `ms` milliseconds; keys are not read.
void pause_with_output_sent(int ms);

// Start-up: every later wait for the caller's line (output that waits for
// room in the transmit queue) also sleeps on the sysop's keyboard and runs
// guard_line_wait (call_guards.h) after each sleep, so that the sysop's
// keys and the time limit act while a caller reads slowly or not at all.
void watch_output_waits();

}  // namespace zolt
