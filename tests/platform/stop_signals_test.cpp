#include "platform/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "platform/clock.h"
#include "support/case_name.h"

namespace zolt {
namespace {

bool wake_readable() {
  pollfd p{signal_wake_handle(), POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// A pipe that never becomes readable, and one whose write end is full.
struct Pipes {
  int quiet[2] = {-1, -1};
  int full[2] = {-1, -1};
  Pipes() {
    EXPECT_EQ(pipe2(quiet, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(full, O_NONBLOCK | O_CLOEXEC), 0);
    const char block[4096] = {};
    while (write(full[1], block, sizeof block) > 0) {
    }
  }
  ~Pipes() {
    for (int fd : {quiet[0], quiet[1], full[0], full[1]}) close(fd);
  }
};

struct WaitCase {
  const char* name;
  int signal_number;
  std::function<void(RealClock&, const Pipes&)> wait;  // a wait far longer than the test may take
};

class SignalWakeTest : public ::testing::TestWithParam<WaitCase> {
 protected:
  void TearDown() override { forget_stop_signal(); }
};

// A stop signal that arrives just before a wait still ends it: the wait
// polls the wake beside its own handles. Once seen, the wake is taken
// away, so that the next wait sleeps again; the note stays for the guards.
TEST_P(SignalWakeTest, ASignalBeforeTheWaitEndsIt) {
  install_stop_signals();
  ASSERT_GE(signal_wake_handle(), 0);
  RealClock clock;
  Pipes pipes;
  raise(GetParam().signal_number);
  EXPECT_TRUE(wake_readable());
  GetParam().wait(clock, pipes);
  EXPECT_EQ(stop_signal_received(), GetParam().signal_number);
  EXPECT_FALSE(wake_readable());
}

INSTANTIATE_TEST_SUITE_P(
    Waits, SignalWakeTest,
    ::testing::Values(WaitCase{"no_handles", SIGTERM, [](RealClock& c, const Pipes&) { c.wait(600000, {}); }},
                      WaitCase{"a_quiet_handle", SIGINT,
                               [](RealClock& c, const Pipes& p) {
                                 const std::vector<int> handles = {p.quiet[0]};
                                 c.wait(600000, handles);
                               }},
                      WaitCase{"a_full_line", SIGTERM,
                               [](RealClock& c, const Pipes& p) { c.wait_writable(600000, p.full[1], {}); }}),
    testing::CaseName());

TEST(StopSignals, TheFirstSignalIsNotedAndNamed) {
  install_stop_signals();
  raise(SIGINT);
  raise(SIGTERM);
  EXPECT_EQ(stop_signal_received(), SIGINT);
  EXPECT_STREQ(stop_signal_name(stop_signal_received()), "SIGINT");
  forget_stop_signal();
  EXPECT_EQ(stop_signal_received(), 0);
  EXPECT_FALSE(wake_readable());
}

}  // namespace
}  // namespace zolt
