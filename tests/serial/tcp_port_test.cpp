// The serial layer over a real TCP line: a caller thread dials the port the
// layer listens on.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/environment.h"
#include "serial/port_ops.h"
#include "serial/serial_layer.h"
#include "support/fake_environment.h"
#include "support/tcp_test_peer.h"
#include "util/exit_chain.h"
#include "util/shared_utilities.h"

namespace zolt {
namespace {

class TcpPort : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_util_layer();
    init_serial_drivers(clock, env);
    port = testing::free_tcp_port();
    ASSERT_GT(port, 0);
    env.vars["ZOLT_COM1"] = "tcp:127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    run_exit_chain();
    if (caller.joinable()) caller.join();
  }
  // Polls the line as the door's key wait does until the carrier drops.
  void wait_for_carrier_loss() {
    for (int i = 0; i < 500 && port_carrier(); ++i) {
      port_char_ready();
      std::array<int, 1> handle{port_wait_handle()};
      clock.wait(10, handle);
    }
  }

  RealClock clock;
  FakeEnvironment env;
  int port = 0;
  std::thread caller;
};

TEST_F(TcpPort, RoundTripThenCarrierLoss) {
  std::string caller_got;
  caller = std::thread([&] {
    testing::TcpTestPeer peer;
    if (!peer.dial(port)) return;
    peer.send_text("ping");
    caller_got = peer.receive(4);
  });
  port_open_keep(0, 4096, 4096);
  ASSERT_EQ(port_status(), kPortOk) << port_error_text();
  EXPECT_TRUE(port_carrier());
  EXPECT_EQ(port_get_string_timed(4, 91), "ping");
  EXPECT_EQ(port_status(), kPortOk);
  for (char c : std::string("pong")) port_put_char(static_cast<uint8_t>(c));
  port_drain();
  caller.join();  // the caller hangs up after the reply
  EXPECT_EQ(caller_got, "pong");

  wait_for_carrier_loss();
  EXPECT_FALSE(port_carrier());
  port_put_char('x');
  EXPECT_EQ(port_status(), kPortHungUp);
  EXPECT_EQ(port_get_char_timed(18), 0xFF);
  EXPECT_EQ(port_status(), kPortHungUp);
}

TEST_F(TcpPort, WritingToACallerWhoLeftDoesNotEndTheProgram) {
  caller = std::thread([&] {
    testing::TcpTestPeer peer;
    peer.dial(port);
  });
  port_open_keep(0, 4096, 4096);
  ASSERT_EQ(port_status(), kPortOk) << port_error_text();
  caller.join();
  // Output only, no reads: the writes run into the closed socket.
  for (int i = 0; i < 100 && port_carrier(); ++i) {
    for (char c : std::string("more output ")) port_put_char(static_cast<uint8_t>(c));
    port_drain();
    clock.wait(5, {});
  }
  EXPECT_FALSE(port_carrier());
  port_put_char('x');
  EXPECT_EQ(port_status(), kPortHungUp);
  port_close();
  EXPECT_EQ(port_status(), kPortOk);
}

}  // namespace
}  // namespace zolt
