// A caller's line slower than the door, on the fake clock: it takes
// `bytes_per_step` bytes for each `step_ms` of the clock's waited time
// since it last took any (the first step's bytes may go at once). What it
// took, and the clock's time of its last byte, are kept in a LineTaken the
// test owns, so that they outlast the port that owns the line. Nothing
// comes from the caller.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/line/connection.h"
#include "support/fake_clock.h"

namespace zolt::testing {

struct LineTaken {
  std::string bytes;
  int64_t last_at_ms = 0;
};

class SlowLine final : public Connection {
 public:
  SlowLine(FakeClock& clock, LineTaken& taken, size_t bytes_per_step, int64_t step_ms)
      : clock_(clock), taken_(taken), bytes_per_step_(bytes_per_step), step_ms_(step_ms), taken_at_(-step_ms) {}

  size_t read_some(std::span<uint8_t>) override { return 0; }
  size_t write_some(std::span<const uint8_t> bytes) override {
    const int64_t now = clock_.waited_ms();
    const size_t room = static_cast<size_t>((now - taken_at_) / step_ms_) * bytes_per_step_;
    const size_t n = std::min(room, bytes.size());
    if (n == 0) return 0;
    taken_at_ = now;
    taken_.last_at_ms = now;
    taken_.bytes.append(reinterpret_cast<const char*>(bytes.data()), n);
    return n;
  }
  int wait_handle() const override { return -1; }
  bool hung_up() override { return false; }

 private:
  FakeClock& clock_;
  LineTaken& taken_;
  size_t bytes_per_step_;
  int64_t step_ms_;
  int64_t taken_at_;
};

}  // namespace zolt::testing
