#include "serial/serial_layer.h"

#include <gtest/gtest.h>

#include "memory_port_fixture.h"
#include "platform/line/connection.h"
#include "serial/port_drivers.h"
#include "serial/port_ops.h"

namespace zolt {
namespace {

using SerialLayerReset = MemoryPortTest;

TEST_F(SerialLayerReset, DropsTheLinesAndForgetsTheDeviceAndTheFactory) {
  open_port(2);
  ASSERT_TRUE(port_is_open());
  port_set_uart(1, 0, 16, 0);  // a refused IRQ leaves a status
  ASSERT_NE(port_status(), kPortOk);

  reset_serial_layer();

  EXPECT_FALSE(port_is_open());
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_EQ(selected_device(), kDeviceUart);
  EXPECT_TRUE(port_error_text().empty());
  // The real line factory again, not the test's memory lines.
  using Factory = decltype(&open_connection);
  ASSERT_NE(connection_factory().target<Factory>(), nullptr);
  EXPECT_EQ(*connection_factory().target<Factory>(), &open_connection);
}

}  // namespace
}  // namespace zolt
