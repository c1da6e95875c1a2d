/*
 * Turns the system's real-time clock into DOS-style dates, times and ticks, and does the sleeping.
 * Ticks are counted from a cached local midnight that is worked out again about once a second,
 * while date and time convert afresh on each call. Both waits end in one helper that adds the
 * signal wake handle to the caller's descriptors.
 */
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <vector>

#include "platform/stop_signals.h"

namespace zolt {

namespace {

struct tm local_now(long* nanos = nullptr) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t {};
  localtime_r(&ts.tv_sec, &t);
  if (nanos) *nanos = ts.tv_nsec;
  return t;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int32_t ticks_from_ms_of_day(int64_t ms) {
  int64_t ticks = ms * kTicksPerDay / 86400000;
  // Noon, 43200000 ms, gives 786520. The cap matters just after midnight: until the next check the
  // cached midnight is still yesterday's, so the count can run up to a second past the day.
  if (ticks >= kTicksPerDay) ticks = kTicksPerDay - 1;
  return static_cast<int32_t>(ticks);
}

int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Zeller-style day of week, 0 = Sunday.
uint16_t day_of_week(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, which puts the leap day at the year's end.
  // For 29 February 2024, y is 2023 and the sum 2545, so the result is 4, Thursday.
  if (m < 3) y -= 1;
  return static_cast<uint16_t>((y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7);
}

int32_t RealClock::bios_ticks() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  // The coarse clock moves every few milliseconds; between its steps the
  // answer is the same.
  if (ts.tv_sec == last_.tv_sec && ts.tv_nsec == last_.tv_nsec) return last_ticks_;
  last_ = ts;
  int64_t now_ms = ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
  // The second test catches a clock set back before the cached midnight, which would otherwise
  // give negative ticks.
  if (now_ms >= next_check_ms_ || now_ms < midnight_ms_) {
    long ns = 0;
    struct tm t = local_now(&ns);
    int64_t ms_of_day = ((t.tm_hour * 60 + t.tm_min) * 60 + t.tm_sec) * 1000LL + ns / 1000000;
    midnight_ms_ = now_ms - ms_of_day;
    // Once a second is cheap and catches midnight, zone and clock changes.
    next_check_ms_ = now_ms + 1000;
  }
  last_ticks_ = ticks_from_ms_of_day(now_ms - midnight_ms_);
  return last_ticks_;
}

DosDate RealClock::date() {
  struct tm t = local_now();
  return DosDate{static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
                 static_cast<uint16_t>(t.tm_mday), static_cast<uint16_t>(t.tm_wday)};
}

DosTime RealClock::time_of_day() {
  long ns = 0;
  struct tm t = local_now(&ns);
  return DosTime{static_cast<uint16_t>(t.tm_hour), static_cast<uint16_t>(t.tm_min), static_cast<uint16_t>(t.tm_sec),
                 static_cast<uint16_t>(ns / 10000000)};
}

namespace {

// Polls `fds` (n of them) together with the signal wake; a wake is taken
// away once seen, so that the next wait sleeps again.
void poll_with_signal_wake(pollfd* fds, nfds_t n, int ms) {
  const int wake = signal_wake_handle();
  // Needs one free slot after the caller's n entries: wait fills at most 8 of 9, wait_writable at
  // most 9 of 10.
  if (wake >= 0) fds[n++] = pollfd{wake, POLLIN, 0};
  if (n == 0) {
    // An interrupted nanosleep leaves the remaining time in ts, so the loop sleeps only the rest.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
    return;
  }
  poll(fds, n, ms);
  if (wake >= 0 && (fds[n - 1].revents & POLLIN)) drain_signal_wake();
}

}  // namespace

void RealClock::wait(int ms, std::span<const int> handles) {
  if (ms < 0) ms = 0;
  pollfd fds[9];
  nfds_t n = 0;
  for (int h : handles) {
    if (h >= 0 && n < 8) fds[n++] = pollfd{h, POLLIN, 0};
  }
  ++wakeups_;
  poll_with_signal_wake(fds, n, ms);
}

void RealClock::wait_writable(int ms, int handle, std::span<const int> readable) {
  if (handle < 0) return wait(ms, readable);
  if (ms < 0) ms = 0;
  ++wakeups_;
  pollfd fds[10] = {pollfd{handle, POLLOUT, 0}};
  nfds_t n = 1;
  for (int h : readable) {
    if (h >= 0 && n < 9) fds[n++] = pollfd{h, POLLIN, 0};
  }
  poll_with_signal_wake(fds, n, ms);
}

}  // namespace zolt
