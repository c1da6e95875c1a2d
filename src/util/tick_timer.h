// Timers on the BIOS tick counter (18.2 ticks a second, kTicksPerDay a day,
// back to 0 at midnight).
#pragma once

#include <cstdint>

namespace zolt {

struct TickTimer {
  int32_t start_tick = 0;
  int32_t expiry_tick = 0;
};

int32_t bios_tick_counter();  // the system clock's counter now

int32_t ticks_from_seconds(int32_t seconds);
int32_t seconds_from_ticks(int32_t ticks);
void timer_start_ticks(TickTimer& timer, int32_t ticks);
void timer_start(TickTimer& timer, int32_t seconds);
bool timer_expired(const TickTimer& timer);
// The same test against a counter value read by the caller, for code that
// tests several timers at one moment.
bool timer_expired_at(const TickTimer& timer, int32_t now);
int32_t timer_ticks_left(const TickTimer& timer);
// Ticks from `now` until timer_expired_at first says yes (0 when it does).
int32_t timer_ticks_until_expired(const TickTimer& timer, int32_t now);
// Milliseconds that `ticks` BIOS ticks last, rounded up.
int32_t ms_from_ticks(int32_t ticks);
int32_t timer_seconds_left(const TickTimer& timer);

}  // namespace zolt
