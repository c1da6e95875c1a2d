#include "util/runtime_error.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_log.h"
#include "support/case_name.h"
#include "support/ending_code.h"
#include "support/util_drive.h"

namespace zolt {
namespace {

using testing::UtilDrive;

// A first report that goes wrong inside its own log writer; the report
// after it must still reach the console and the log.
struct FirstReportCase {
  const char* name;
  void (*first_log_fails)();
  bool first_ends_the_program;  // else the exception passes on
};

class RuntimeErrorTest : public ::testing::TestWithParam<FirstReportCase> {
 protected:
  RuntimeErrorTest() : saved_sink_(system_log_sink()) {
    system_log_sink() = [](std::string_view) {};  // not the machine's syslog
  }
  ~RuntimeErrorTest() override { system_log_sink() = saved_sink_; }

  UtilDrive drive;
  SystemLogSink saved_sink_;
};

TEST_P(RuntimeErrorTest, TheNextReportIsWhole) {
  const FirstReportCase& c = GetParam();
  std::vector<std::string> logged;
  bool first = true;
  runtime_error_logger() = [&](const std::string& line) {
    if (first) {
      first = false;
      c.first_log_fails();
    }
    logged.push_back(line);
    return true;
  };
  bool passed_on = false;
  try {
    EXPECT_EQ(testing::ending_code([] { runtime_error_exit(5, "create", "C:\\LORD\\ZT1.BAT", "Permission denied"); }),
              runtime_error_exit_code());
  } catch (const std::bad_alloc&) {
    passed_on = true;
  }
  EXPECT_EQ(passed_on, !c.first_ends_the_program);
  ASSERT_FALSE(drive.front.lines.empty());
  EXPECT_EQ(drive.front.lines.back(), "Runtime error 5: cannot create C:\\LORD\\ZT1.BAT: Permission denied");

  EXPECT_EQ(testing::ending_code([] { runtime_error_exit(3, "change to", "C:\\BBS", "No such file or directory"); }),
            runtime_error_exit_code());
  EXPECT_EQ(drive.front.lines.back(), "Runtime error 3: cannot change to C:\\BBS: No such file or directory");
  // The log has the Linux path beside the DOS name; the screen has the DOS name.
  EXPECT_EQ(logged,
            std::vector<std::string>{"Runtime error 3: cannot change to C:\\BBS (" +
                                     drive.fs().system_path("C:\\BBS").value_or("?") + "): No such file or directory"});
}

INSTANTIATE_TEST_SUITE_P(
    Reports, RuntimeErrorTest,
    ::testing::Values(FirstReportCase{"the_log_fails_with_its_own_runtime_error",
                                      [] { runtime_error_exit(28, "write", "ZOLT.LOG", "No space left on device"); },
                                      true},
                      FirstReportCase{"an_exception_passes_through_the_report", [] { throw std::bad_alloc(); }, false}),
    testing::CaseName());

}  // namespace
}  // namespace zolt
