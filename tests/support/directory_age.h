// Waiting for a directory to settle: to be unchanged, by its own stamps
// (the later of its change and status-change times), for a while against
// the wall clock, which is how the DOS view judges a listing it may keep.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace zolt::testing {

// Sleeps until directory `dir` has been unchanged for `age_ms`, looking at
// its stamps again after each sleep (another change starts the wait
// again); false when it cannot be looked at or has not settled within
// `limit_ms`.
inline bool wait_until_unchanged_for(const std::string& dir, int64_t age_ms, int64_t limit_ms = 20000) {
  auto ns_of = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  auto now_ns = [&] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return ns_of(now);
  };
  const int64_t give_up = now_ns() + limit_ms * 1000000;
  for (;;) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return false;
    const int64_t now = now_ns();
    const int64_t left = std::max(ns_of(st.st_mtim), ns_of(st.st_ctim)) + age_ms * 1000000 - now;
    if (left <= 0) return true;
    if (now + left > give_up) return false;
    const timespec pause{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace zolt::testing
