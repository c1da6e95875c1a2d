// The door layer on fakes for the fuzz targets: a fake clock, a local
// screen with the ANSI emulator on it, a keyboard of the target's choice and
// COM1 on a connection of its choice. open() puts everything back to the
// state of a fresh start and opens the door active with a caller on COM1, so every
// input runs from the same state.
#pragma once

#include <string>
#include <utility>

#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "platform/keyboard.h"
#include "platform/line/connection.h"
#include "serial/port_ops.h"
#include "serial/serial_layer.h"
#include "support/door_setup.h"
#include "support/fake_system.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/shared_utilities.h"

namespace zolt::fuzzing {

// No drives: nothing here touches files.
struct DoorHarness : testing::FakeSystem<> {
  // Returns false when the port did not open.
  bool open(Keyboard& keyboard, ConnectionFactory factory) {
    restart();
    system.keyboard = &keyboard;
    testing::reset_door_run();
    testing::start_door_layer(system, std::move(factory));
    return testing::open_door_to_caller();
  }
};

}  // namespace zolt::fuzzing
