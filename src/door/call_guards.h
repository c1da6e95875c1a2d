// The guards that watch an active call on every output byte and key wait:
// time limit, carrier, the status line, and the sysop's function keys.
#pragma once

#include <cstdint>

namespace zolt {

void check_time_limit();
void check_carrier();
void refresh_status_line();
// A local extended key (its 0 already read) for get_key: a sysop function
// key is consumed (key source := none); any other scan code is queued as
// the caller's next keys.
void sysop_key();

}  // namespace zolt
