// Where a run-time error or a fatal stop goes when the door log cannot take
// it (a log file that cannot be written, or none kept): the system's log,
// whether standard error took it or not (it may be the caller's socket, as
// under xinetd, or a terminal nobody watches). The caller gets one plain
// line, never a path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/caller_notice.h"
#include "platform/stderr.h"
#include "platform/system_log.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/ending_code.h"

namespace zolt {
namespace {

struct LastResortCase {
  const char* name;
  bool standard_error;  // standard error takes lines
  const char* log_file;
  bool runtime_error;  // a run-time error, else a fatal stop
  std::vector<std::string> system_log;
};

const char* const kStop = "Carrier Dropped, returning to BBS.";
// The system's log has the Linux path beside the DOS name (the drive's own).
const char* const kError = "Runtime error 5: cannot create C:\\LORD\\ZT1.BAT (/";
const char* const kLogError = "Runtime error 3: cannot create C:\\GONE\\ZOLT.LOG";

class LastResortTest : public testing::DoorTest, public ::testing::WithParamInterface<LastResortCase> {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    system_log_sink() = [this](std::string_view line) { system_log.emplace_back(line); };
  }
  void TearDown() override {
    system_log_sink() = SystemLogSink();
    set_standard_error_lines(true);
    DoorTest::TearDown();
  }
  std::vector<std::string> system_log;
};

TEST_P(LastResortTest, GoesWhereTheSysopCanReadIt) {
  const LastResortCase& c = GetParam();
  open_door_to_caller();
  received();
  set_log_file(c.log_file);
  set_standard_error_lines(c.standard_error);
  const int code = testing::ending_code([&] {
    if (c.runtime_error)
      runtime_error_exit(5, "create", "C:\\LORD\\ZT1.BAT", "Permission denied");
    else
      fatal_stop(kStop, 0);
  });
  // A log that cannot be written ends the run as its own run-time error.
  const bool log_fails = std::string(c.log_file).find("GONE") != std::string::npos;
  EXPECT_EQ(code, c.runtime_error || log_fails ? runtime_error_exit_code() : 0);
  // Only the beginning of the log's own error is fixed (its reason is the
  // system's).
  ASSERT_EQ(system_log.size(), c.system_log.size());
  for (size_t i = 0; i < system_log.size(); ++i)
    EXPECT_EQ(system_log[i].substr(0, c.system_log[i].size()), c.system_log[i]) << i;
  run_exit_chain();
  const std::string caller_saw = caller.take_written();
  if (c.runtime_error) {
    EXPECT_NE(caller_saw.find(kDoorFailedNotice), std::string::npos) << caller_saw;
    EXPECT_EQ(caller_saw.find("C:\\"), std::string::npos) << caller_saw;
    EXPECT_EQ(caller_saw.find("Permission"), std::string::npos) << caller_saw;
  }
  EXPECT_EQ(caller_saw.find(kStop), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LastResortTest,
    ::testing::Values(LastResortCase{"error_with_standard_error", true, "C:\\GONE\\ZOLT.LOG", true, {kError}},
                      LastResortCase{"error_in_the_log", false, "ZOLT.LOG", true, {}},
                      LastResortCase{"error_with_neither", false, "C:\\GONE\\ZOLT.LOG", true, {kError}},
                      LastResortCase{"error_without_a_log", false, "", true, {kError}},
                      LastResortCase{"stop_with_standard_error", true, "C:\\GONE\\ZOLT.LOG", false, {kLogError, kStop}},
                      LastResortCase{"stop_in_the_log", false, "ZOLT.LOG", false, {}},
                      LastResortCase{"stop_with_neither", false, "C:\\GONE\\ZOLT.LOG", false, {kLogError, kStop}},
                      LastResortCase{"stop_without_a_log", false, "", false, {kStop}}),
    testing::CaseName());

}  // namespace
}  // namespace zolt
