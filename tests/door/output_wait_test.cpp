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
#include "support/slow_line.h"

namespace zolt {
namespace {

struct PauseCase {
  const char* name;
  std::function<void()> pause;
  int64_t pause_ms;
  bool ends;
};

class OutputWaitTest : public testing::DoorTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(OutputWaitTest, TheTextReachesTheLineBeforeThePauseRuns) {
  // The line takes 256 bytes a tick.
  testing::LineTaken taken;
  connection_factory() = [&](const std::string&, std::string&) -> std::unique_ptr<Connection> {
    return std::make_unique<testing::SlowLine>(drive.clock, taken, 256, 55);
  };
  open_door_to_caller();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Please notify the sysop of this board, line " + std::to_string(i) + "\r\n";
  door_write_bytes(text);
  ASSERT_LT(taken.bytes.size(), text.size());  // part of it still waits
  const int code = testing::ending_code(GetParam().pause);
  EXPECT_EQ(code, GetParam().ends ? 0 : -1);
  EXPECT_EQ(taken.bytes, text);
  // The whole pause came after the last byte went to the line.
  EXPECT_GE(drive.clock.waited_ms() - taken.last_at_ms, GetParam().pause_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, OutputWaitTest,
    ::testing::Values(PauseCase{"major_error_pause", [] { pause_with_output_sent(1500); }, 1500, false},
                      PauseCase{"fatal_stop", [] { fatal_stop("Keyboard Timeout!", 1); }, 1000, true},
                      PauseCase{"fatal_stop_of_the_time_limit", [] { fatal_stop("(*** Time limit exceeded ***)", 3); },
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
