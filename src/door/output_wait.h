// Timed waits with what was written on its way first: a pause that lets the
// caller read a text must not run while the text still waits for the line.
#pragma once

namespace zolt {

// Sends what waits for the caller's line, sleeping while the line takes it
// (a line that takes nothing for 30 s counts as gone); nothing in local
// mode or without an open port.
void send_waiting_output();

// send_waiting_output, then a wait of `ms` milliseconds; keys are not read.
void pause_with_output_sent(int ms);

}  // namespace zolt
