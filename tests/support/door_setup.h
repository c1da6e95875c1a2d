// Setting up the door layer on a system of fakes, shared by the tests, the
// fuzzers and the benchmarks: every process-wide record back to the start
// of a run (the door layer's reset of itself and the layers below), the
// start-up of the serial and door layers, and a door opened on COM1 as the
// door's opening leaves it. The fixtures of the layers above add their own
// layers' resets to reset_door_run.
#pragma once

#include <utility>

#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/door_state.h"
#include "door/local_screen.h"
#include "door/prompts.h"
#include "platform/line/connection.h"
#include "platform/platform_layer.h"
#include "platform/system.h"
#include "serial/port_ops.h"
#include "serial/serial_layer.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"

namespace zolt::testing {

// The run-wide records of the layers up to the door as a new run has them.
inline void reset_door_run() { reset_layers_through_door(); }

// The start-up of the layers up to the door on `system`; COM1 comes from
// `factory`.
inline void start_door_layer(System& system, ConnectionFactory factory) {
  set_util_system(system);
  init_serial_drivers(*system.clock, *system.env);
  connection_factory() = std::move(factory);
  attach_local_screen(*system.screen);
  init_door_layer(system);
}

// Opens COM1 and makes the door active with a caller; false when the port did
// not open.
inline bool open_door_to_caller() {
  DoorState& d = door_state();
  select_device(kDeviceFossil);
  port_open_keep(0, 4096, 4096);
  if (port_status() != 0) return false;
  d.port_open = true;
  d.comport = 1;
  set_active(true);
  set_local(false);
  return true;
}

}  // namespace zolt::testing
