// A Host filled with fakes, shared by the tests, the benchmarks and the fuzz
// targets: a clock (FakeClock, or RealClock for a benchmark), a
// ScriptedKeyboard, the local TextScreen, a RecordingFrontEnd, an environment
// (FakeEnvironment unless a benchmark wants the real one) and a DosView on
// the given drives. `host` points at all of them; point host.keyboard at
// another keyboard to type differently.
#pragma once

#include <utility>

#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/dos_view.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace zolt::testing {

template <typename ClockKind = FakeClock, typename EnvironmentKind = FakeEnvironment>
class FakeHost {
 public:
  ClockKind clock;
  ScriptedKeyboard keyboard;
  TextScreen screen;
  RecordingFrontEnd front;
  EnvironmentKind env;
  Host host;

  explicit FakeHost(DosView::DriveMap drives = {}) : fs_(std::move(drives)) {
    host.clock = &clock;
    host.fs = &fs_;
    host.screen = &screen;
    host.keyboard = &keyboard;
    host.front = &front;
    host.env = &env;
  }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // The clock, the screen and the front end as a fresh start finds them
  // (host keeps pointing at them).
  void restart() {
    clock = ClockKind{};
    screen = TextScreen{};
    front = RecordingFrontEnd{};
  }

  DosView& fs() { return fs_; }

 private:
  DosView fs_;
};

}  // namespace zolt::testing
