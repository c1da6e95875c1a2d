// When a local keyboard may ask the system whether keys are waiting. The
// door asks between the bytes of every output run, so the keyboard looks at
// its input at most once per clock tick, and at once after the door has
// slept on the keyboard's handle (the sleep may have ended because a key
// came). The first question always looks.
#pragma once

#include <cstdint>

#include "platform/line/hang_up_watch.h"

namespace zolt {

class KeyLookGate {
 public:
  // One BIOS clock tick.
  static constexpr int64_t kLookIntervalMs = 55;

  // True when the keyboard should look at `now` (ms on the coarse
  // monotonic clock); the look is then counted.
  bool due(int64_t now = coarse_monotonic_ms()) {
    if (!woke_ && now - last_look_ms_ < kLookIntervalMs) return false;
    woke_ = false;
    last_look_ms_ = now;
    return true;
  }
  void woke() { woke_ = true; }

 private:
  int64_t last_look_ms_ = 0;
  bool woke_ = true;
};

}  // namespace zolt
