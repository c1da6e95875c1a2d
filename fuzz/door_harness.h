// The door layer on fakes for the fuzz targets: a fake clock, a local
// screen with the ANSI emulator on it, a keyboard of the target's choice and
// COM1 on a connection of its choice. open() puts everything back to the
// state of a fresh start and opens the door active and remote, so every
// input runs from the same state.
#pragma once

#include <string>
#include <utility>

#include "support/door_setup.h"
#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/dos_view.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "serial/port_ops.h"
#include "serial/serial_layer.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/shared_utilities.h"

namespace zolt::fuzzing {

struct DoorHarness {
  FakeClock clock;
  TextScreen screen;
  RecordingFrontEnd front;
  FakeEnvironment env;
  DosView fs;  // no drives: nothing here touches files
  Host host;

  // Returns false when the port did not open.
  bool open(Keyboard& keyboard, ConnectionFactory factory) {
    clock = FakeClock{};
    screen = TextScreen{};
    front = RecordingFrontEnd{};
    host.clock = &clock;
    host.fs = &fs;
    host.screen = &screen;
    host.keyboard = &keyboard;
    host.front = &front;
    host.env = &env;
    testing::reset_door_run();
    testing::start_door_layer(host, std::move(factory));
    return testing::open_remote_door();
  }
};

}  // namespace zolt::fuzzing
