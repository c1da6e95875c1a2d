// The BIOS clock as the door sees it: a tick counter that restarts at local
// midnight, the date and time of day, and the one way the program may wait.
#pragma once

#include <time.h>
#include <cstdint>
#include <span>

namespace zolt {

inline constexpr int32_t kTicksPerDay = 1573040;

struct DosDate {
  uint16_t year = 1980;
  uint16_t month = 1;        // 1-12
  uint16_t day = 1;          // 1-31
  uint16_t day_of_week = 2;  // 0 = Sunday
};

struct DosTime {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks since local midnight, 0 .. kTicksPerDay - 1.
  virtual int32_t bios_ticks() = 0;
  virtual DosDate date() = 0;
  virtual DosTime time_of_day() = 0;
  // Sleeps for up to `ms` milliseconds and returns early when one of the
  // readiness handles (system descriptors) becomes readable or hangs up.
  // Never spins: this is the only place the program gives the processor away.
  virtual void wait(int ms, std::span<const int> handles) = 0;
  // Sleeps for up to `ms` milliseconds and returns early when `handle` can
  // take more output (or hangs up), or when one of the `readable` handles
  // becomes readable; a handle of -1 is not waited on.
  virtual void wait_writable(int ms, int handle, std::span<const int> readable) = 0;
};

// The system clock; wait() is poll(2). Counts its wake-ups for benchmarks.
class RealClock final : public Clock {
 public:
  int32_t bios_ticks() override;
  DosDate date() override;
  DosTime time_of_day() override;
  void wait(int ms, std::span<const int> handles) override;
  void wait_writable(int ms, int handle, std::span<const int> readable) override;
  uint64_t wakeups() const { return wakeups_; }

 private:
  // The tick counter is read for every byte of output (the time-limit
  // check), so it comes from the coarse clock and a cached local midnight
  // instead of a full local-time conversion each time.
  int64_t midnight_ms_ = 0;    // local midnight, ms since the epoch
  int64_t next_check_ms_ = 0;  // when to look for midnight or a zone change again
  timespec last_{-1, 0};       // the coarse reading of the last call and its ticks
  int32_t last_ticks_ = 0;
  uint64_t wakeups_ = 0;
};

// Calendar arithmetic of the clocks: ticks of a millisecond of the day
// (capped at the day's last tick), the days of a month, the day of the
// week (0 = Sunday).
int32_t ticks_from_ms_of_day(int64_t ms);
int days_in_month(int y, int m);
uint16_t day_of_week(int y, int m, int d);

}  // namespace zolt
