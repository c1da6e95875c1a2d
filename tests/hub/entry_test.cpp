/*
 * Runs the hub's entry on a temporary drive and checks what a run leaves behind: exit code,
 * screen, log, current directory and exit chain. Tests that step into a run pass a callback, which
 * is called inside it, with the program directory already current. There they push exit handlers
 * or replace entries of the state table, so control goes from the callback through the numbered
 * states to the exit chain, and back to the test as an exit code. The layers' records are reached
 * through global functions, so a value that the chain takes back must be copied during the run.
 */
#include "hub/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_layer.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "hostlink/drop_file.h"
#include "hub/activity_log.h"
#include "hub/hub_fixture.h"
#include "hub/state_machine.h"
#include "platform/dos/dos_view.h"
#include "sample_lord.h"
#include "serial/serial_layer.h"
#include "support/case_name.h"
#include "util/exit_chain.h"
#include "util/file_helpers.h"
#include "util/program_end.h"
#include "util/shared_utilities.h"

namespace zolt {
namespace {

using testing::HubTest;

// Even a run that stops at the usage screen writes the exited line, with the defaults Node 1 and
// Stranger, since no switch or drop file names others. The clock is set first because the log line
// is compared whole, time included.
TEST_F(HubTest, NoParametersShowsTheUsageScreen) {
  drive.clock.set(DosDate{2026, 3, 7}, 21, 5, 9);
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(drive.front.printed_text);
  EXPECT_EQ(final_screen(),
            "**** One or more of the required param strings are missing!!!! ****\n"
            "Proper usage for ZOLT 4.0 is :\n"
            "ZOLT.EXE %1 %2 [/H# /1### /2###] /A*\n"
            "ZOLT.EXE INSTALL\n"
            "ZOLT.EXE UNINSTALL\n"
            "ZOLT.EXE EDIT\n"
            "\n"
            "Exiting properly...\n");
  EXPECT_EQ(drive.read("BBS/ZOLT/ZOLT.LOG"),
            "> 07-Mar-2026 21:05:09 ZOLT Node 1 Stranger exited ZOLT and returned to LORD.\r\n");
  EXPECT_EQ(drive.front.lines.back(), "Exiting properly...");
}

// The typed space has to be used up: a count of 0 afterwards shows that the run did wait for a
// key. The message gives the value in upper case, abc as ABC, and the run still ends with its
// exited line.
TEST_F(HubTest, InvalidHValueShowsTheParameterAndWaitsForAKey) {
  drive.keyboard.type(" ");
  EXPECT_EQ(run({"/Habc"}), 0);
  EXPECT_EQ(drive.keyboard.remaining(), 0u);
  EXPECT_EQ(drive.front.lines.front(), "Invalid parameter :ABC");
  EXPECT_NE(drive.read("BBS/ZOLT/ZOLT.LOG").find("exited ZOLT"), std::string::npos);
}

// A /H of 12 is stored as 9. /1E gives only the E of the three colour characters; A and 2 come
// from no switch of this run.
TEST_F(HubTest, PlayerRunReadsTheHubSwitches) {
  EXPECT_EQ(run({"/N2", "/H12", "/1E"}), 0);
  EXPECT_EQ(hub_settings().keep_entries, 9);
  EXPECT_EQ(std::string(hub_settings().usage_colours, 3), "EA2");
}

// The run starts from C:\WORK, not the program directory, so that both the change at the start and
// the way back at the end show. The directory during the run can only be read from the callback.
TEST_F(HubTest, ProgramDirectoryIsCurrentDuringTheRunAndLeftAtTheEnd) {
  drive.make_dir("WORK");
  ASSERT_TRUE(drive.fs().change_dir("C:\\WORK").ok());
  std::string during;
  run({}, [&] { during = util_system().fs->current_dir(); });
  EXPECT_EQ(during, "C:\\BBS\\ZOLT");
  EXPECT_EQ(drive.fs().current_dir(), "C:\\WORK");
}

// What each kind of ending runs: the handlers installed last run first, and
// the door's and the utilities' handlers run after them.
struct EndingCase {
  const char* name;
  // Takes the place of state 13's handler; its result is the next state. The cases that return
  // give 0, after which the run ends.
  std::function<uint16_t(testing::TempDrive&)> state_13;
  int exit_code;
};

class EndingTest : public HubTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, RunsTheExitChainNewestFirst) {
  std::vector<std::string> ran;
  drive.make_dir("WORK");
  ASSERT_TRUE(drive.fs().change_dir("C:\\WORK").ok());
  // Handlers pushed here are newer than the directory handler already waiting, so they run before
  // it.
  int code = run({"/N1"}, [&] {
    push_exit_handler("first", [&] { ran.push_back("first"); });
    push_exit_handler("second", [&] {
      ran.push_back("second");
      // The door's own handler clears the active flag, so finding the door still active here
      // proves that this handler ran ahead of it.
      ran.push_back(is_active() ? "door active" : "door inactive");
    });
    state_table().handlers[13] = [&] { return GetParam().state_13(drive); };
  });
  EXPECT_EQ(code, GetParam().exit_code);
  EXPECT_EQ(ran, (std::vector<std::string>{"second", "door active", "first"}));
  EXPECT_FALSE(is_active());                        // the door exit handler ran
  EXPECT_EQ(drive.fs().current_dir(), "C:\\WORK");  // and the utilities' handler
}

uint16_t open_locally() {
  set_active(true);  // as the door's opening leaves it, in local mode
  return 0;
}

// The expected code tells the endings apart: 0 for a normal end and for a fatal stop, 2 for a
// run-time error in state 13, 1 when an IGM was launched.
INSTANTIATE_TEST_SUITE_P(Hub, EndingTest,
                         ::testing::Values(EndingCase{"normal_end", [](testing::TempDrive&) { return open_locally(); },
                                                      0},
                                           EndingCase{"fatal_stop_in_a_key_wait",
                                                      [](testing::TempDrive&) -> uint16_t {
                                                        open_locally();
                                                        set_time_left_seconds(10);
                                                        get_key();  // nobody types: the time limit ends the call
                                                        return 0;
                                                      },
                                                      0},
                                           EndingCase{"runtime_error_before_door_run",
                                                      [](testing::TempDrive& d) -> uint16_t {
                                                        open_locally();
                                                        // Written by its path on the drive but deleted by
                                                        // its bare name, which works because the program
                                                        // directory is current. Attribute 0x01 makes the
                                                        // deletion fail, and that raises the run-time error.
                                                        d.write("BBS/ZOLT/LOCKED.TXT", "x");
                                                        util_system().fs->set_attributes("LOCKED.TXT", 0x01);
                                                        delete_file("LOCKED.TXT");
                                                        return 0;
                                                      },
                                                      2},
                                           EndingCase{"launch",
                                                      [](testing::TempDrive&) -> uint16_t {
                                                        open_locally();
                                                        hub_state().igm_launched = true;
                                                        return 0;
                                                      },
                                                      1}),
                         testing::CaseName());

// The handlers that a player run's door opening leaves waiting, in the order
// they run: each layer's before the layers' it builds on.
TEST_F(HubTest, TheDoorOpeningLeavesEveryLayersHandlerNewestFirst) {
  drive.write("LORD/INFO.0", sample::drop_file_text(0, "Arthur", 60, 0));
  std::vector<std::string> waiting;
  int code = run({"/N0", "/PC:\\LORD"}, [&] {
    // State 15 comes after the door's opening, so each layer has pushed its handler by now. The
    // names are copied here because the chain is empty once run has returned.
    state_table().handlers[15] = [&]() -> uint16_t {
      waiting = exit_handler_names();
      return 0;
    };
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(waiting, (std::vector<std::string>{"bulletins", "host link", "door", "port closer", "directory"}));
  EXPECT_TRUE(exit_handler_names().empty());
}

// What a player run leaves in each layer's records, and the one reset that
// takes all of it back before the next run.
struct LeftOverCase {
  const char* name;
  // True while the layer still holds something of a run, false in its fresh state; a page of 255,
  // for example, counts as nothing shown.
  std::function<bool()> left_over;
};

const LeftOverCase kLeftOvers[] = {
    {"util_system", [] { return util_system_set(); }},
    {"exit_chain", [] { return !exit_handler_names().empty(); }},
    {"door_system_and_state", [] { return door_layer().system != nullptr || !door_state().log_file.empty(); }},
    {"door_parts", [] { return door_layer().guards.shown_page != 255 || door_layer().emulator.screen != nullptr; }},
    {"serial_port_opened", [] { return serial_layer().clock != nullptr; }},
    {"drop_file", [] { return host_link_state().drop_file_read; }},
    {"hub_state", [] { return hub_state().next_state != kUsageCheck || !hub_state().args.empty(); }},
};

TEST_F(HubTest, ResetAllLayersTakesBackWhatARunLeft) {
  drive.write("LORD/INFO.0", sample::drop_file_text(0, "Arthur", 60, 0));
  std::vector<std::string> during;
  int code = run({"/N0", "/PC:\\LORD"}, [&] {
    state_table().handlers[15] = [&]() -> uint16_t {
      // Each case adds its name at most once, so a count equal to the table's size means that
      // every check was true during the run. Without this, a check that can never be true would
      // pass after the reset and prove nothing.
      for (const LeftOverCase& c : kLeftOvers)
        if (c.left_over()) during.push_back(c.name);
      return 0;
    };
  });
  EXPECT_EQ(code, 0);
  // Each check sees what a run leaves (the chain has run since; the hub's
  // next state is the last one stored).
  EXPECT_EQ(during.size(), std::size(kLeftOvers));
  reset_all_layers();
  for (const LeftOverCase& c : kLeftOvers) EXPECT_FALSE(c.left_over()) << c.name;
}

// A handler of the chain that ends the program itself: every handler still
// runs, each once, and the run takes the code of that ending.
struct HandlerEndingCase {
  const char* name;
  // Called from inside the chain by the handler that runs first, while "first" and the layers'
  // handlers are still waiting.
  std::function<void(testing::TempDrive&)> second_ends;
  int exit_code;
};

class HandlerEndingTest : public HubTest, public ::testing::WithParamInterface<HandlerEndingCase> {};

TEST_P(HandlerEndingTest, EveryHandlerRunsOnce) {
  std::vector<std::string> ran;
  drive.make_dir("WORK");
  ASSERT_TRUE(drive.fs().change_dir("C:\\WORK").ok());
  int code = run({"/N1"}, [&] {
    // Noting the door's state here shows that the ending made by "second" did not let the door's
    // handler run ahead of its turn.
    push_exit_handler("first", [&] { ran.push_back(is_active() ? "first, door active" : "first"); });
    push_exit_handler("second", [&] {
      ran.push_back("second");
      GetParam().second_ends(drive);
    });
    state_table().handlers[13] = []() -> uint16_t {
      open_locally();
      hub_state().igm_launched = true;  // code 1 unless a handler ends otherwise
      return 0;
    };
  });
  EXPECT_EQ(code, GetParam().exit_code);
  EXPECT_EQ(ran, (std::vector<std::string>{"second", "first, door active"}));
  EXPECT_FALSE(is_active());                        // the door exit handler ran
  EXPECT_EQ(drive.fs().current_dir(), "C:\\WORK");  // and the utilities' handler
  EXPECT_TRUE(exit_handler_names().empty());
}

// The launch flag alone gives 1; an ending made inside the chain replaces it: 9 from end_program,
// 2 from the run-time error, 0 from the fatal stop.
INSTANTIATE_TEST_SUITE_P(
    Hub, HandlerEndingTest,
    ::testing::Values(HandlerEndingCase{"ends_normally", [](testing::TempDrive&) {}, 1},
                      HandlerEndingCase{"ends_the_program", [](testing::TempDrive&) { end_program(9); }, 9},
                      HandlerEndingCase{"runtime_error",
                                        [](testing::TempDrive& d) {
                                          d.write("BBS/ZOLT/LOCKED.TXT", "x");
                                          util_system().fs->set_attributes("LOCKED.TXT", 0x01);
                                          delete_file("LOCKED.TXT");
                                        },
                                        2},
                      HandlerEndingCase{"fatal_stop", [](testing::TempDrive&) { fatal_exit("Stopped here", 1); }, 0}),
    testing::CaseName());

// The same failed deletion gives 2 in state 13 and 0 here in state 14. The active flag alone does
// not decide this, as the cases that end with 2 set it too.
TEST_F(HubTest, RuntimeErrorAfterTheDoorOpenedEndsWithZero) {
  int code = run({"/N1"}, [&] {
    state_table().handlers[14] = [&]() -> uint16_t {
      drive.write("BBS/ZOLT/LOCKED.TXT", "x");
      util_system().fs->set_attributes("LOCKED.TXT", 0x01);
      delete_file("LOCKED.TXT");
      return 15;
    };
  });
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(drive.front.lines.empty());
  // rfind with position 0 matches only at the start of the line, so the cause that follows the
  // file name is left open.
  EXPECT_EQ(drive.front.lines.back().rfind("Runtime error 5: cannot delete C:\\BBS\\ZOLT\\LOCKED.TXT", 0), 0u)
      << drive.front.lines.back();
  // The door log has it too, as a door event line.
  EXPECT_NE(drive.read("BBS/ZOLT/ZOLT.LOG").find("ZOLT Node 1 Stranger Runtime error 5: cannot delete"),
            std::string::npos);
}

// State 14 sends the run to state 3, and the stub stands in for the real launch. Only the stub
// sets the flag, so code 1 also proves that it was called. The log must stay wholly empty, while
// the closing line still reaches the screen.
TEST_F(HubTest, LaunchSkipsTheExitedLine) {
  int code = run({"/N1"}, [] {
    state_table().handlers[14] = []() -> uint16_t { return 3; };
    state_table().launch = [](const std::string&, const std::string&) -> uint16_t {
      hub_state().igm_launched = true;
      return 0;
    };
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(drive.read("BBS/ZOLT/ZOLT.LOG"), "");
  EXPECT_EQ(drive.front.lines.back(), "Exiting properly...");
}

TEST_F(HubTest, StatesAboveTheTableEndTheLoop) {
  std::vector<int> visited;
  int code = run({"/N1"}, [&] {
    state_table().handlers[14] = [&]() -> uint16_t {
      visited.push_back(14);
      return 19;
    };
    // When state 17 is entered after state 14, the list holds two numbers, so it returns 11. The
    // list checked below allows neither handler a second entry.
    state_table().handlers[17] = [&]() -> uint16_t {
      visited.push_back(17);
      return visited.size() < 3 ? 11 : 24;
    };
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(visited, (std::vector<int>{14, 17}));
}

}  // namespace
}  // namespace zolt
