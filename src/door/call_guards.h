// The guards that watch an active call on every output byte and key wait:
// time limit, carrier, the status line, and the sysop's function keys.
#pragma once

#include <cstdint>
#include <string>

namespace zolt {

void check_time_limit();
void check_carrier();
// True when it ran (door active, status line on); it then also tested the
// time limit and the carrier.
bool refresh_status_line();
// A local extended key (its 0 already read) for get_key: a sysop function
// key is consumed (key source := none), F9 opening the chat unless one is
// running; any other scan code is queued as the caller's next keys.
void sysop_key();

// The remaining time as the status line last drew it ("  45:07").
const std::string& status_time_text();
// Back to the start of a run, the chat's state included (tests).
void reset_call_guards();

}  // namespace zolt
