// Timed waits after output: the text written before a pause reaches the
// caller's line before the pause runs, however slowly the line takes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "door/output_wait.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/ending_code.h"

namespace zolt {
namespace {

// A line that takes 256 bytes per tick of the fake clock and remembers the
// clock's time when it took its last byte.
class SlowLine final : public Connection {
 public:
  SlowLine(FakeClock& clock, std::string& out, int64_t& last_at) : clock_(clock), out_(out), last_at_(last_at) {}
  size_t read_some(std::span<uint8_t>) override { return 0; }
  size_t write_some(std::span<const uint8_t> bytes) override {
    const int64_t now = clock_.waited_ms();
    const size_t room = static_cast<size_t>((now - taken_at_) / 55 * 256);
    const size_t n = std::min(room, bytes.size());
    if (n == 0) return 0;
    taken_at_ = now;
    last_at_ = now;
    out_.append(reinterpret_cast<const char*>(bytes.data()), n);
    return n;
  }
  int wait_handle() const override { return -1; }
  bool hung_up() override { return false; }

 private:
  FakeClock& clock_;
  std::string& out_;
  int64_t& last_at_;
  int64_t taken_at_ = -55;  // the first tick's bytes may go at once
};

struct PauseCase {
  const char* name;
  std::function<void()> pause;
  int64_t pause_ms;
  bool ends;
};

class OutputWaitTest : public testing::DoorTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(OutputWaitTest, TheTextReachesTheLineBeforeThePauseRuns) {
  std::string received_bytes;
  int64_t last_at = 0;
  connection_factory() = [&](const std::string&, std::string&) -> std::unique_ptr<Connection> {
    return std::make_unique<SlowLine>(drive.clock, received_bytes, last_at);
  };
  open_door_to_caller();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Please notify the sysop of this board, line " + std::to_string(i) + "\r\n";
  door_write_bytes(text);
  ASSERT_LT(received_bytes.size(), text.size());  // part of it still waits
  const int code = testing::ending_code(GetParam().pause);
  EXPECT_EQ(code, GetParam().ends ? 0 : -1);
  EXPECT_EQ(received_bytes, text);
  // The whole pause came after the last byte went to the line.
  EXPECT_GE(drive.clock.waited_ms() - last_at, GetParam().pause_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, OutputWaitTest,
    ::testing::Values(PauseCase{"major_error_pause", [] { pause_with_output_sent(1500); }, 1500, false},
                      PauseCase{"fatal_stop", [] { fatal_exit("Keyboard Timeout!", 1); }, 1000, true},
                      PauseCase{"fatal_stop_of_the_time_limit", [] { fatal_exit("(*** Time limit exceeded ***)", 3); },
                                3000, true}),
    testing::CaseName());

using OutputWaitLocal = testing::DoorTest;

// In local mode nothing goes to a line, and the pause is just the wait.
TEST_F(OutputWaitLocal, ALocalPauseOnlyWaits) {
  pause_with_output_sent(700);
  EXPECT_GE(drive.clock.waited_ms(), 700);
  EXPECT_LT(drive.clock.waited_ms(), 800);
  EXPECT_EQ(caller.written(), "");
}

}  // namespace
}  // namespace zolt
