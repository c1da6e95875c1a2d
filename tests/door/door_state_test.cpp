/*
 * Checks the door's shared state through its setters, and the two places where that state leaves
 * the program: the log and the fatal stop. Names are cased and cut as they are stored, and the log
 * line is then built from the stored program name, node and caller. A fatal stop shows its message
 * on the sysop's screen, logs it, waits and ends the run with code 0. The last test has several
 * processes append to one log at once and compares the lines found with those written.
 */
#include "door/door_state.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "door/control_text.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/ending_code.h"
#include "util/shared_utilities.h"
#include "util/text_helpers.h"

namespace zolt {
namespace {

using testing::DoorTest;

TEST_F(DoorTest, NamesAreCasedCutAndJoined) {
  set_user_name("bOB sMITH");
  // The name is cased as one text, so only its very first letter is a capital.
  EXPECT_EQ(user_record().caller_name, "Bob smith");
  set_user_name(std::string(50, 'x'));
  EXPECT_EQ(user_record().caller_name.size(), 40u);

  set_sysop_first_name("john");
  set_sysop_last_name("SMITH");
  // The first name is stored in capitals and the last name with one capital; sysop_full_name
  // brings the first to the same form when it joins them.
  EXPECT_EQ(sysop_first_name(), "JOHN");
  EXPECT_EQ(sysop_last_name(), "Smith");
  EXPECT_EQ(sysop_full_name(), "John Smith");
  set_sysop_last_name("");
  EXPECT_EQ(sysop_full_name(), "John");

  set_user_first_name("  ");
  set_user_last_name("");
  EXPECT_EQ(user_full_name(), "");  // trailing blanks go
}

TEST_F(DoorTest, ProgramNameAndVersionAreCut) {
  set_program_name(std::string(70, 'n'));
  set_program_version("1234567890ABC");
  EXPECT_EQ(program_name().size(), 60u);
  EXPECT_EQ(program_version(), "1234567890");
}

TEST_F(DoorTest, DefaultNameFillsTheUserRecord) {
  EXPECT_EQ(default_name_text().size(), 8u);
  EXPECT_EQ(user_record().caller_name, default_name_text());
  EXPECT_EQ(sysop_first_name(), upper_text(default_name_text()));
  EXPECT_EQ(user_full_name(), default_name_text());
}

TEST_F(DoorTest, ActiveAndLocalSetTheOutputTarget) {
  DoorState& d = door_state();
  set_active(true);
  EXPECT_EQ(d.output_target, OutputTarget::Both);
  EXPECT_EQ(status_page(), 255);
  set_active(false);
  EXPECT_EQ(d.output_target, OutputTarget::LocalOnly);
  // The target follows the setter called last: this gives Both although the door was just made
  // inactive.
  set_local(false);
  EXPECT_EQ(d.output_target, OutputTarget::Both);
  set_local(true);
  EXPECT_EQ(d.output_target, OutputTarget::LocalOnly);
}

// Before the door opens, the door's stop on an error returns and leaves no
// trace; the fatal stop itself always ends the program.
struct InactiveStopCase {
  // Both stops share one signature, so a case can hold either as a plain function pointer. The
  // flag shown stands for the whole trace: screen, log and wait.
  const char* name;
  void (*stop)(std::string_view text, int seconds);
  int code;  // -1: it returned
  bool shown;
};

class InactiveStopTest : public DoorTest, public ::testing::WithParamInterface<InactiveStopCase> {};

TEST_P(InactiveStopTest, OnlyTheFatalStopEndsWhileTheDoorIsInactive) {
  const InactiveStopCase& c = GetParam();
  set_log_file("ZOLT.LOG");
  // auto drops a reference, so this is a copy that later drawing cannot change.
  const auto cells = drive.screen.cells();
  EXPECT_EQ(testing::ending_code([&] { c.stop("Bad switch", 3); }), c.code);
  EXPECT_EQ(drive.screen.cells() != cells, c.shown);
  EXPECT_EQ(drive.exists("ZOLT.LOG"), c.shown);
  EXPECT_EQ(drive.clock.waited_ms() >= 3000, c.shown);
}

INSTANTIATE_TEST_SUITE_P(Stops, InactiveStopTest,
                         ::testing::Values(InactiveStopCase{"fatal_exit_returns", fatal_exit, -1, false},
                                           InactiveStopCase{"fatal_stop_ends", fatal_stop, 0, true}),
                         testing::CaseName());

TEST_F(DoorTest, FatalExitShowsLogsWaitsAndEnds) {
  drive.clock.set(DosDate{2026, 3, 7}, 21, 5, 9);
  // Clock and run date name the same day, so the expected date holds whichever of them the log
  // line takes.
  door_state().run_date = drive.clock.date();
  door_state().node = 2;
  set_program_name("ZOLT");
  set_user_name("Bob");
  set_log_file("ZOLT.LOG");
  set_active(true);
  drive.screen.goto_xy(1, 3);

  EXPECT_EQ(testing::ending_code([] { fatal_exit("Carrier Dropped, returning to BBS.", 5); }), 0);
  // The cursor stood on row 3, so the stop moves to a fresh line before it writes and starts
  // another one after.
  EXPECT_EQ(row_text(3), "");
  EXPECT_EQ(row_text(4), "Carrier Dropped, returning to BBS.");
  EXPECT_EQ(drive.screen.at(1, 4).attr, 0x0F);
  EXPECT_EQ(row_text(5), "");
  EXPECT_EQ(drive.read("ZOLT.LOG"), "> 07-Mar 21:05:09 ZOLT Node 2 Bob Carrier Dropped, returning to BBS.\r\n");
  // Five seconds on the clock, in sleeps rather than a spin.
  EXPECT_GE(drive.clock.waited_ms(), 5000);
  EXPECT_LT(drive.clock.waited_ms(), 5200);
  // Fewer than 200 waits over at least 5000 ms means more than 25 ms each on average; a loop that
  // polls the clock would need far more.
  EXPECT_LT(drive.clock.waits(), 200u);
  // The caller never sees it.
  EXPECT_EQ(received(), "");
}

// The stop's wait is for the sysop's eyes: it is skipped only when nobody
// can read the message, the caller gone and no screen drawn.
struct StopWaitCase {
  const char* name;
  bool screen_drawn;
  bool caller_hung_up;
  bool waits;
};

class FatalExitWaitTest : public DoorTest, public ::testing::WithParamInterface<StopWaitCase> {};

TEST_P(FatalExitWaitTest, WaitsOnlyWhileSomeoneCanReadTheMessage) {
  const StopWaitCase& c = GetParam();
  drive.front.drawn = c.screen_drawn;
  set_log_file("ZOLT.LOG");
  open_door_to_caller();
  if (c.caller_hung_up) caller.hang_up();
  EXPECT_EQ(testing::ending_code([] { fatal_exit("Carrier Dropped, returning to BBS.", 5); }), 0);
  // The stop is logged whether or not it waits.
  EXPECT_NE(drive.read("ZOLT.LOG").find("Carrier Dropped, returning to BBS."), std::string::npos);
  if (c.waits) {
    EXPECT_GE(drive.clock.waited_ms(), 5000);
  } else {
    // Exactly zero: no pause of any length is allowed when neither a screen nor a caller is there.
    EXPECT_EQ(drive.clock.waited_ms(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, FatalExitWaitTest,
                         ::testing::Values(StopWaitCase{"headless_caller_gone", false, true, false},
                                           StopWaitCase{"headless_caller_on_the_line", false, false, true},
                                           StopWaitCase{"screen_drawn_caller_gone", true, true, true},
                                           StopWaitCase{"screen_drawn_caller_on_the_line", true, false, true}),
                         testing::CaseName());

TEST_F(DoorTest, LogEventWithoutLogFileCreatesNothing) {
  set_log_file("");
  log_event("something");
  EXPECT_FALSE(drive.exists("ZOLT.LOG"));
}

TEST_F(DoorTest, LogEventStripsControlCodes) {
  drive.clock.set(DosDate{2026, 12, 1}, 9, 8, 7);
  door_state().run_date = drive.clock.date();
  set_program_name("ZOLT");
  // Written straight into the record, since set_user_name puts letters after the first character
  // in lower case and would turn "Bob" behind the code into "bob".
  user_record().caller_name = ctl("^PC0EBob");
  set_log_file("ZOLT.LOG");
  log_event(ctl("^PC04left"));
  EXPECT_EQ(drive.read("ZOLT.LOG"), "> 01-Dec 09:08:07 ZOLT Node 1 Bob left\r\n");
}

// Eight nodes log 300 lines each at once, some of them long, into one log
// that ends in a Ctrl-Z: every line reaches the log once, whole.
TEST_F(DoorTest, NodesLoggingAtOnceLoseAndTearNoLine) {
  constexpr int kNodes = 8;
  constexpr int kLines = 300;
  set_log_file("ZOLT.LOG");
  // New lines must take the place of the closing Ctrl-Z; left where it is, it would turn up as
  // part of a line and the comparison would fail.
  drive.write("ZOLT.LOG", "first\r\n\x1A");
  auto line_of = [](int node, int k) {
    // Node and line number make each text unique. Every seventh line carries 200 filler characters
    // and stays below the 255-byte limit, so no line is expected to be cut.
    return "node " + std::to_string(node) + " line " + std::to_string(k) + " " +
           std::string(k % 7 == 0 ? 200 : 20, 'x');
  };
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      try {
        // The child works through its own DOS view of the same Linux directory, so the nodes meet
        // only in the file.
        DosView own({{'C', drive.system_path()}});
        System child = drive.system;
        child.fs = &own;
        // The utilities keep just a pointer to this System, so it and its view must live until the
        // last line is logged.
        set_util_system(child);
        for (int k = 0; k < kLines; ++k) log_line(line_of(node, k));
      } catch (...) {
        // An exception must not leave the child's block, or the child would carry on with the test
        // as a second parent.
        code = 1;
      }
      // Ends the child without exit handlers or static destructors, which belong to the parent's
      // run.
      _exit(code);
    }
    children.push_back(pid);
  }
  // Waiting starts only after the last fork, so the nodes can overlap.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // A multiset ignores the order in which nodes got their turn but still counts copies, so a line
  // logged twice is noticed. It holds 1 + 8 * 300 = 2401 lines.
  std::multiset<std::string> expected{"first"};
  for (int node = 0; node < kNodes; ++node)
    for (int k = 0; k < kLines; ++k) expected.insert(line_of(node, k));
  const std::string log = drive.read("ZOLT.LOG");
  ASSERT_TRUE(log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") == 0);
  std::multiset<std::string> found;
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    found.insert(log.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(found.size(), expected.size());
  EXPECT_TRUE(found == expected);
}

}  // namespace
}  // namespace zolt
