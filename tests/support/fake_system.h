// A System filled with fakes, shared by the tests, the benchmarks and the fuzz
// targets: a clock (FakeClock, or RealClock for a benchmark), a
// ScriptedKeyboard, the local TextScreen, a RecordingFrontEnd, an environment
// (FakeEnvironment unless a benchmark wants the real one) and a DosView on
// the given drives. `system` points at all of them; point system.keyboard at
// another keyboard to type differently.
#pragma once

#include <utility>

#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/dos/dos_view.h"
#include "platform/environment.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "platform/text_screen.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"
#include "support/scripted_keyboard.h"

namespace zolt::testing {

template <typename ClockKind = FakeClock, typename EnvironmentKind = FakeEnvironment>
class FakeSystem {
 public:
  ClockKind clock;
  ScriptedKeyboard keyboard;
  TextScreen screen;
  RecordingFrontEnd front;
  EnvironmentKind env;
  System system;

  explicit FakeSystem(DosView::DriveMap drives = {}) : fs_(std::move(drives)) {
    system.clock = &clock;
    system.fs = &fs_;
    system.screen = &screen;
    system.keyboard = &keyboard;
    system.front = &front;
    system.env = &env;
  }
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  // The clock, the screen and the front end as a fresh start finds them
  // (system keeps pointing at them).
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
