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
#include "platform/connection_memory.h"
#include "serial/port_ops.h"
#include "serial/serial_drivers.h"
#include "support/util_drive.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/runtime_error.h"

namespace zolt::testing {

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_door_state();
    reset_console_services();
    clear_wake_sources();
    reset_code_parser();
    reset_call_guards();
    directory_answer().clear();
    runtime_error_logger() = nullptr;
    set_runtime_error_exit_code(2);
    init_serial_drivers(drive.clock, drive.env);
    connection_factory() = [this](const std::string&, std::string&) -> std::unique_ptr<Connection> {
      return std::make_unique<MemoryConnection>(caller);
    };
    emulator_attach(drive.screen);
    emulator_reset();
    init_door_layer();
  }
  void TearDown() override {
    reset_exit_chain();
    reset_door_state();
    clear_wake_sources();
  }

  // Opens COM1 on the memory line and makes the door active and remote, as
  // the door's opening leaves it.
  void open_remote_door() {
    DoorState& d = door_state();
    select_device(2);
    port_open_keep(0, 4096, 4096);
    ASSERT_EQ(port_status(), 0);
    d.port_open = true;
    d.comport = 1;
    set_active(true);
    set_local(false);
    emulator_hooks().port_open = [] { return port_is_open(); };
    emulator_hooks().report_byte = [](uint8_t b) {
      port_put_char(b);
      return port_status() == 0;
    };
  }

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
