/*
 * Keeps simulated time as a date and a millisecond of the day, from which the DOS time and the
 * BIOS ticks are both derived. Waits and tick steps go through advance_ms, which carries midnight
 * into the date; nothing really sleeps.
 */
#include "support/fake_clock.h"

namespace zolt {

FakeClock::FakeClock() { date_ = DosDate{2026, 12, 22, day_of_week(2026, 12, 22)}; }

void FakeClock::set(DosDate date, int hour, int minute, int second, int ms) {
  date_ = date;
  // The weekday passed in is ignored.
  date_.day_of_week = day_of_week(date.year, date.month, date.day);
  ms_of_day_ = ((hour * 60LL + minute) * 60 + second) * 1000 + ms;
}

void FakeClock::advance_ms(int64_t ms) {
  ms_of_day_ += ms;
  // One turn per midnight crossed: 172800000 ms moves the date two days.
  while (ms_of_day_ >= 86400000) {
    ms_of_day_ -= 86400000;
    if (++date_.day > days_in_month(date_.year, date_.month)) {
      date_.day = 1;
      if (++date_.month > 12) {
        date_.month = 1;
        ++date_.year;
      }
    }
    date_.day_of_week = static_cast<uint16_t>((date_.day_of_week + 1) % 7);
  }
}

void FakeClock::advance_ticks(int64_t ticks) {
  // Whole ticks: land on the first millisecond of the target tick.
  int64_t target = bios_ticks() + ticks;
  int64_t days = target / kTicksPerDay;
  int64_t tick_in_day = target % kTicksPerDay;
  // Rounds up, since rounding down could land in the tick before; whole days stay in for
  // advance_ms to carry.
  int64_t target_ms = days * 86400000 + (tick_in_day * 86400000 + kTicksPerDay - 1) / kTicksPerDay;
  advance_ms(target_ms - ms_of_day_);
}

void FakeClock::set_ticks(int32_t ticks) {
  ms_of_day_ = (static_cast<int64_t>(ticks) * 86400000 + kTicksPerDay - 1) / kTicksPerDay;
}

int32_t FakeClock::bios_ticks() { return ticks_from_ms_of_day(ms_of_day_); }

DosTime FakeClock::time_of_day() {
  int64_t s = ms_of_day_ / 1000;
  return DosTime{static_cast<uint16_t>(s / 3600), static_cast<uint16_t>(s / 60 % 60), static_cast<uint16_t>(s % 60),
                 static_cast<uint16_t>(ms_of_day_ % 1000 / 10)};
}

void FakeClock::wait(int ms, std::span<const int>) {
  ++waits_;
  // Even a zero wait moves time, so a loop polling for a deadline gets there.
  if (ms < 1) ms = 1;
  waited_ms_ += ms;
  advance_ms(ms);
}

}  // namespace zolt
