/*
 * Runs timers as a start and an expiry reading of a tick counter that falls back to 0 at midnight.
 * The expiry may lie beyond the day's end; a reading below the start is taken as the next day's,
 * and a day is allowed for before comparing.
 */
#include "util/tick_timer.h"

#include "platform/clock.h"
#include "util/shared_utilities.h"

namespace zolt {

int32_t bios_tick_counter() { return util_system().clock->bios_ticks(); }

int32_t ticks_from_seconds(int32_t seconds) { return static_cast<int32_t>(int64_t{seconds} * 1675 / 92); }

// The 9 ticks round to the nearest second: 10 s become 182 ticks, and 191 * 92 / 1675 gives 10
// again, not 9.
int32_t seconds_from_ticks(int32_t ticks) { return static_cast<int32_t>((int64_t{ticks} + 9) * 92 / 1675); }

void timer_start_ticks(TickTimer& timer, int32_t ticks) {
  timer.start_tick = bios_tick_counter();
  if (ticks > kTicksPerDay) ticks = kTicksPerDay;
  timer.expiry_tick = timer.start_tick + ticks;
}

void timer_start(TickTimer& timer, int32_t seconds) { timer_start_ticks(timer, ticks_from_seconds(seconds)); }

bool timer_expired(const TickTimer& timer) { return timer_expired_at(timer, bios_tick_counter()); }

bool timer_expired_at(const TickTimer& timer, int32_t now) {
  if (now > timer.expiry_tick) return true;
  if (now >= timer.start_tick) return false;
  return now + kTicksPerDay > timer.expiry_tick;
}

int32_t timer_ticks_left(const TickTimer& timer) {
  int32_t now = bios_tick_counter();
  int32_t left = timer.expiry_tick - now;
  if (now < timer.start_tick) left -= kTicksPerDay;
  return left < 0 ? 0 : left;
}

int32_t timer_ticks_until_expired(const TickTimer& timer, int32_t now) {
  if (timer_expired_at(timer, now)) return 0;
  int32_t left = timer.expiry_tick - now;
  if (now < timer.start_tick) left -= kTicksPerDay;
  // Expiry needs a reading past expiry_tick, hence the extra tick.
  return left < 0 ? 1 : left + 1;
}

int32_t ms_from_ticks(int32_t ticks) { return static_cast<int32_t>((int64_t{ticks} * 92000 + 1674) / 1675); }

int32_t timer_seconds_left(const TickTimer& timer) { return seconds_from_ticks(timer_ticks_left(timer)); }

}  // namespace zolt
