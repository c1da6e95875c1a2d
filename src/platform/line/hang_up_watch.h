// How a descriptor-based line knows cheaply whether the caller is gone.
// The door asks for every byte it sends, so the answer is the state that
// reads and writes left, a SIGHUP, and a look at the line itself at most
// every kLinePollMs, with the clock read only on every
// kQuestionsPerClockRead-th question.
#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/line/line_signals.h"

namespace zolt {

// True for the errors of a non-blocking call that mean "not now".
inline bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

inline int64_t coarse_monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

class HangUpWatch {
 public:
  // How stale the state may get between two looks at the line.
  static constexpr int64_t kLinePollMs = 5;
  static constexpr unsigned kQuestionsPerClockRead = 64;

  // Set once the caller is gone; it stays set.
  bool hung = false;

  // The cheap answer; `look` examines the line and sets `hung` when it is
  // gone.
  template <typename Look>
  bool ask(Look&& look) {
    if (hung) return true;
    if (hangup_signal_received()) return hung = true;
    if (++questions_ < kQuestionsPerClockRead) return false;
    questions_ = 0;
    int64_t now = coarse_monotonic_ms();
    if (now - last_look_ms_ >= kLinePollMs) {
      last_look_ms_ = now;
      look();
    }
    return hung;
  }

  // Looks at the line now (after a wait, when a fresh answer matters).
  template <typename Look>
  void check_now(Look&& look) {
    if (hung) return;
    if (hangup_signal_received()) {
      hung = true;
      return;
    }
    last_look_ms_ = coarse_monotonic_ms();
    look();
  }

 private:
  int64_t last_look_ms_ = -kLinePollMs;
  unsigned questions_ = kQuestionsPerClockRead - 1;  // the first question looks
};

}  // namespace zolt
