// A door for the benchmarks: the real clock, a drive map (none by default),
// the door layer started on `factory`, and COM1 opened by open() as the
// door's opening leaves it (remote, active, two hours left). The keyboard
// is nobody's until a benchmark points host.keyboard at its own.
#pragma once

#include <utility>

#include "platform/clock.h"
#include "platform/line/connection.h"
#include "platform/console/console.h"
#include "platform/dos_view.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "serial/port_ops.h"
#include "support/door_setup.h"
#include "util/exit_chain.h"

namespace zolt::bench {

struct BenchDoor {
  RealClock clock;
  NoKeyboard keyboard;
  TextScreen screen;
  RecordingFrontEnd front;
  FakeEnvironment env;
  DosView fs;
  Host host;

  BenchDoor(ConnectionFactory factory, DosView::DriveMap drives = {}) : fs(std::move(drives)) {
    host.clock = &clock;
    host.fs = &fs;
    host.screen = &screen;
    host.keyboard = &keyboard;
    host.front = &front;
    host.env = &env;
    testing::reset_door_run();
    testing::start_door_layer(host, std::move(factory));
  }
  ~BenchDoor() {
    port_close();
    reset_exit_chain();
  }
  BenchDoor(const BenchDoor&) = delete;
  BenchDoor& operator=(const BenchDoor&) = delete;

  // False when the port did not open.
  bool open() {
    if (!testing::open_remote_door()) return false;
    set_time_left_minutes(120);
    return true;
  }
};

}  // namespace zolt::bench
