// The door layer on fakes: a temporary drive as C:, a fake clock, a scripted
// keyboard, the local screen with the ANSI emulator on it, and COM1 as a
// MemoryConnection that the test plays the caller through.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "serial/port_ops.h"
#include "serial/serial_layer.h"
#include "support/door_setup.h"
#include "support/memory_connection.h"
#include "support/util_drive.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/runtime_error.h"

namespace zolt::testing {

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_door_run();
    start_door_layer(drive.system, [this](const std::string&, std::string&) -> std::unique_ptr<Connection> {
      return std::make_unique<MemoryConnection>(caller);
    });
  }
  void TearDown() override { reset_door_run(); }

  // Opens COM1 on the memory line and makes the door active with a caller, as
  // the door's opening leaves it.
  void open_door_to_caller() { ASSERT_TRUE(testing::open_door_to_caller()); }

  // What the caller has received so far (the transmit queue drained first).
  std::string received() {
    port_drain();
    return caller.take_written();
  }

  // Row `row` of the local screen as text (absolute 1-based row).
  std::string row_text(int row) const {
    std::string s;
    for (int c = 1; c <= kScreenCols; ++c) s += static_cast<char>(drive.screen.at(c, row).ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  UtilDrive drive;
  MemoryConnection caller;
};

}  // namespace zolt::testing
