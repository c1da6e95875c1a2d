// The guards that watch an active call on every output byte and key wait:
// time limit, carrier, the status line, and the sysop's function keys.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

namespace zolt {

void check_time_limit();
// A stop signal (SIGTERM, SIGINT) that arrived ends the run: a fatal stop
// with its log line while the door is active, else the log line and the
// program's end. Then the carrier: a dropped one is the door's fatal stop.
void check_carrier();
void check_stop_signal();
// True when it ran (door active, status line on); it then also tested the
// time limit and the carrier.
bool refresh_status_line();
// True when refresh_status_line cannot move the local window: it draws no
// status line (the door is not active or the line is off), or the window
// is already the one above the status line that a drawing leaves. Output
// that crosses rows in one step relies on it.
bool status_line_keeps_window();
// Ticks until a guard has something to do while the door waits for a key:
// the time limit runs out, the status page's timer runs out, or the time
// the status line shows changes. kNothingDue when none applies.
int32_t guard_ticks_until_due();
inline constexpr int32_t kNothingDue = INT32_MAX;
// Redraws the status line's time when the time it shows has changed (the
// refresh looks at the time only on every eleventh call; a waiting door
// that wakes for the clock draws it at once).
void refresh_status_clock();

// A local extended key (its 0 already read) for get_key: a sysop function
// key is consumed (key source := none), F9 opening the chat unless one is
// running; any other scan code is queued as the caller's next keys.
void sysop_key();

// The guards of a wait for the caller's line while the door is active
// (output that waits for a slow or stalled caller): the sysop's function
// keys but F9 act at once (serial's LineWaitWatch runs it after every sleep
// of the wait), every other local key is read ahead for the next key wait
// (local_keys.h); then the time limit, the carrier and the status line as
// on every output byte. It may end the program.
void guard_line_wait();
// How long such a wait may sleep before a guard is due, in ms (at least 1).
int guard_line_wait_due_ms();

// The remaining time as the status line last drew it ("  45:07").
const std::string& status_time_text();

}  // namespace zolt
