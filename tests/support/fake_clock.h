// A test clock: time moves only when the test says or when the code under
// test waits on it, so a test of the time limit or a time-out runs at once.
#pragma once

#include <cstdint>
#include <span>

#include "platform/clock.h"

namespace zolt {

// A clock that moves only when told to (or when the program waits on it).
// Time is kept in milliseconds since midnight of the current date.
class FakeClock final : public Clock {
 public:
  FakeClock();
  void set(DosDate date, int hour, int minute, int second, int ms = 0);
  void advance_ms(int64_t ms);
  void advance_ticks(int64_t ticks);
  void set_ticks(int32_t ticks);  // same day, time from a tick count

  int32_t bios_ticks() override;
  DosDate date() override { return date_; }
  DosTime time_of_day() override;
  // Advances the clock by `ms`; the wait never blocks the test.
  void wait(int ms, std::span<const int> handles) override;
  void wait_writable(int ms, int, std::span<const int>) override { wait(ms, {}); }

  uint64_t waits() const { return waits_; }
  int64_t waited_ms() const { return waited_ms_; }

 private:
  DosDate date_;
  int64_t ms_of_day_ = 0;
  uint64_t waits_ = 0;
  int64_t waited_ms_ = 0;
};

}  // namespace zolt
