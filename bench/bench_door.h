// A door for the benchmarks: a FakeSystem on the real clock with a drive map
// (none by default), the door layer started on `factory`, and COM1 opened by
// open() as the door's opening leaves it (a caller on, active, two hours left).
// Nobody types on the keyboard until a benchmark points system.keyboard at its
// own.
#pragma once

#include <utility>

#include "platform/clock.h"
#include "platform/dos/dos_view.h"
#include "platform/line/connection.h"
#include "serial/port_ops.h"
#include "support/door_setup.h"
#include "support/fake_system.h"
#include "util/exit_chain.h"

namespace zolt::bench {

struct BenchDoor : testing::FakeSystem<RealClock> {
  BenchDoor(ConnectionFactory factory, DosView::DriveMap drives = {}) : FakeSystem(std::move(drives)) {
    testing::reset_door_run();
    testing::start_door_layer(system, std::move(factory));
  }
  ~BenchDoor() {
    port_close();
    reset_exit_chain();
  }
  BenchDoor(const BenchDoor&) = delete;
  BenchDoor& operator=(const BenchDoor&) = delete;

  // False when the port did not open.
  bool open() {
    if (!testing::open_door_to_caller()) return false;
    set_time_left_minutes(120);
    return true;
  }
};

}  // namespace zolt::bench
