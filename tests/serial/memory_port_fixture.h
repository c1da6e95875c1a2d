// The serial layer on a fake clock, with every line a MemoryConnection the
// test plays the caller through.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "serial/port_ops.h"
#include "serial/serial_layer.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"
#include "support/memory_connection.h"
#include "util/shared_utilities.h"

namespace zolt {

class MemoryPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_util_layer();
    init_serial_drivers(clock, env);
    connection_factory() = [this](const std::string& name, std::string&) -> std::unique_ptr<Connection> {
      asked_for.push_back(name);
      auto it = lines.find(name);
      return std::make_unique<MemoryConnection>(it == lines.end() ? line : it->second);
    };
  }
  void TearDown() override {
    reset_serial_layer();
    reset_util_layer();
  }

  // Opens COM1 through the given device's driver.
  void open_port(int device = 1) {
    select_device(device);
    port_open_keep(0, 4096, 4096);
    ASSERT_EQ(port_status(), kPortOk);
  }
  void put_text(std::string_view text) {
    for (char c : text) {
      port_put_char(static_cast<uint8_t>(c));
      ASSERT_EQ(port_status(), kPortOk);
    }
  }

  FakeClock clock;
  FakeEnvironment env;
  MemoryConnection line;                          // any line not in `lines`
  std::map<std::string, MemoryConnection> lines;  // lines by their name
  std::vector<std::string> asked_for;             // what the factory was asked for
};

}  // namespace zolt
