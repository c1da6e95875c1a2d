/*
 * Exercises init_shared_utilities together with the exit chain: it finds the hub's directory,
 * makes it current, and leaves an exit handler that goes back to the start directory. Each test
 * starts in C:\BBS or a directory of its own choosing, points ZOLT_HOME or the executable
 * somewhere, calls init, and then looks at the DOS view's current directory before and after
 * run_exit_chain. A directory that cannot be used ends the program with a run-time error instead,
 * which the tests read from the last line on the console.
 */
#include "util/shared_utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/util_drive.h"
#include "util/exit_chain.h"
#include "util/file_helpers.h"
#include "util/path_helpers.h"
#include "util/program_end.h"
#include "util/runtime_error.h"

namespace zolt {
namespace {

using testing::UtilDrive;

class SharedUtilitiesTest : public ::testing::Test {
 protected:
  // Starting in a directory other than the hub's lets a test tell "went back" from "never moved".
  // EXPECT_TRUE is used because GoogleTest's ASSERT macros return from the function, which a
  // constructor does not allow.
  SharedUtilitiesTest() {
    drive.make_dir("Bbs");
    drive.make_dir("Zolt");
    EXPECT_TRUE(drive.fs().change_dir("C:\\BBS").ok());
  }

  // init_shared_utilities, giving the run-time error's message if it ends
  // the program, else "".
  std::string init() {
    try {
      init_shared_utilities(drive.system);
    } catch (const ProgramEnd&) {
      // An ending without any output gives "<no message>", so that it cannot pass for success,
      // which is "".
      return drive.front.lines.empty() ? "<no message>" : drive.front.lines.back();
    }
    return "";
  }

  UtilDrive drive;
};

TEST_F(SharedUtilitiesTest, MakesZoltHomeCurrentAndGoesBackAtExit) {
  drive.env.vars["ZOLT_HOME"] = drive.system_path("Zolt");
  ASSERT_EQ(init(), "");
  EXPECT_EQ(drive.fs().current_dir(), "C:\\ZOLT");
  // current_dir() still gives the start directory, as it was read before the change; only the DOS
  // view itself has moved.
  EXPECT_EQ(current_dir(), "C:\\BBS");
  EXPECT_EQ(program_dir(), "C:\\ZOLT");
  append_line("ZOLT.LOG", "here", false);  // relative names land in the program's directory
  EXPECT_EQ(drive.read("Zolt/ZOLT.LOG"), "here\r\n");

  // Running the chain also uses it up: no handler name is left afterwards.
  run_exit_chain();
  EXPECT_EQ(drive.fs().current_dir(), "C:\\BBS");
  EXPECT_TRUE(exit_handler_names().empty());
}

TEST_F(SharedUtilitiesTest, ExitHandlerRunsAfterLaterHandlers) {
  drive.env.vars["ZOLT_HOME"] = drive.system_path("Zolt");
  ASSERT_EQ(init(), "");
  std::vector<std::string> seen;
  // Handlers run last in, first out. This one is pushed after init's, so it runs before the way
  // back and can still use relative names in the hub's directory.
  push_exit_handler("later", [this, &seen] { seen.push_back(drive.fs().current_dir()); });
  run_exit_chain();
  EXPECT_EQ(seen, std::vector<std::string>{"C:\\ZOLT"});  // still in the program's directory
  EXPECT_EQ(drive.fs().current_dir(), "C:\\BBS");
}

TEST_F(SharedUtilitiesTest, ChangesDriveForAProgramOnAnotherDrive) {
  drive.make_dir("d/Games");
  // D: lies inside C:'s tree, so the executable's path could be named from either drive. The
  // expected D:\GAMES shows that the deeper mapping is chosen, not C:\D\GAMES.
  DosView two({{'C', drive.system_path()}, {'D', drive.system_path("d")}});
  ASSERT_TRUE(two.change_dir("C:\\BBS").ok());
  drive.system.fs = &two;
  drive.system.process.executable = drive.system_path("d/Games/zolt");
  ASSERT_EQ(init(), "");
  EXPECT_EQ(two.current_drive(), 'D');
  EXPECT_EQ(two.current_dir(), "D:\\GAMES");
  run_exit_chain();
  EXPECT_EQ(two.current_drive(), 'C');
  EXPECT_EQ(two.current_dir(), "C:\\BBS");
}

TEST_F(SharedUtilitiesTest, AProgramInARootSelectsTheDriveOnly) {
  drive.make_dir("d/Games");
  DosView two({{'C', drive.system_path()}, {'D', drive.system_path("d")}});
  ASSERT_TRUE(two.change_dir("D:\\GAMES").ok());
  drive.system.fs = &two;
  drive.system.process.executable = drive.system_path("d/zolt");
  ASSERT_EQ(init(), "");
  // program_dir has no trailing backslash even for a root, and "D:" alone only selects the drive.
  // A name built from it is therefore relative to D:'s current directory: "D:ZOLT.DAT" is
  // D:\GAMES\ZOLT.DAT, not a file in the root.
  EXPECT_EQ(program_dir(), "D:");
  EXPECT_EQ(with_backslash(program_dir()) + "ZOLT.DAT", "D:ZOLT.DAT");
  EXPECT_EQ(two.current_dir(), "D:\\GAMES");  // D:'s own directory is kept
  EXPECT_EQ(two.full_path("D:ZOLT.DAT"), "D:\\GAMES\\ZOLT.DAT");
}

TEST_F(SharedUtilitiesTest, AProgramDirectoryThatCannotBeEnteredIsARuntimeError) {
  struct Case {
    std::string home;
    std::string message;
  };
  // A directory that lies on a drive but is missing is reported by its DOS name with the Linux
  // path beside it; one outside every drive has no DOS name, so only the Linux path appears.
  const std::vector<Case> cases = {
      {drive.system_path("Missing"), "Runtime error 3: cannot change to the hub's directory C:\\MISSING (" +
                                         drive.system_path("Missing") +
                                         "): it does not exist; set ZOLT_HOME to the hub's directory"},
      {"/nowhere/zolt",
       "Runtime error 3: cannot change to the hub's directory /nowhere/zolt: not on any drive of "
       "ZOLT_DRIVES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    // Each pass begins with an empty exit chain, so nothing pushed in the pass before can carry
    // over.
    reset_exit_chain();
    drive.env.vars["ZOLT_HOME"] = c.home;
    EXPECT_EQ(init(), c.message);
    EXPECT_EQ(drive.fs().current_dir(), "C:\\BBS");
  }
}

// A hub's directory that belongs to the system is refused before anything
// is written there, however it was found; the start directory stays
// current. The drive is the whole system here (C: is "/"), so that the
// directory could be entered and written.
TEST_F(SharedUtilitiesTest, ASystemDirectoryIsNoHubsDirectory) {
  struct Case {
    const char* what;
    const char* home;  // ZOLT_HOME, or nullptr
    std::string executable;
    std::string working_dir;
    std::string refused;
  };
  // The first two cases are refused through ZOLT_HOME, the last two through the working directory
  // that an installed executable falls back to. The message repeats the path as it was given:
  // "/tmp/../etc" is recognised as /etc but not rewritten.
  const std::vector<Case> cases = {
      {"ZOLT_HOME names one", "/usr/bin", "/usr/bin/zolt", "/tmp", "/usr/bin"},
      {"ZOLT_HOME names one by a way round", "/tmp/../etc", drive.system_path("Bbs/zolt"), "/tmp", "/tmp/../etc"},
      {"an installed executable started in the root directory", nullptr, "/usr/bin/zolt", "/", "/"},
      {"an installed executable started in another system directory", nullptr, "/usr/local/bin/zolt", "/usr/games",
       "/usr/games"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_util_layer();
    DosView whole({{'C', "/"}});
    ASSERT_TRUE(whole.enter_system_dir(drive.system_path("Bbs")));
    // A copy is changed, so the fixture's own system keeps pointing at its own drive.
    System system = drive.system;
    system.fs = &whole;
    system.env = &drive.env;
    drive.env.vars.erase("ZOLT_HOME");
    if (c.home) drive.env.vars["ZOLT_HOME"] = c.home;
    system.process.executable = c.executable;
    system.process.working_dir = c.working_dir;
    // The console keeps the lines of earlier cases, so the count taken here proves that the last
    // line comes from this one.
    const size_t shown = drive.front.lines.size();
    bool ended = false;
    try {
      init_shared_utilities(system);
    } catch (const ProgramEnd&) {
      ended = true;
    }
    ASSERT_TRUE(ended);
    ASSERT_GT(drive.front.lines.size(), shown);
    EXPECT_EQ(drive.front.lines.back(), "Runtime error 5: cannot keep the hub's files in " + c.refused +
                                            ": a system directory; start zolt in the hub's directory or set "
                                            "ZOLT_HOME to it");
    EXPECT_EQ(whole.system_path(whole.current_dir()), drive.system_path("Bbs"));
    // The system and the DOS view of this pass end with the loop body, so the layer is reset
    // before they go; after the loop it is given the fixture's system again.
    reset_util_layer();
  }
  set_util_system(drive.system);
}

TEST_F(SharedUtilitiesTest, AStartDirectoryGoneAtExitIsARuntimeError) {
  drive.make_dir("Bbs/Node1");
  ASSERT_TRUE(drive.fs().change_dir("C:\\BBS\\NODE1").ok());
  drive.env.vars["ZOLT_HOME"] = drive.system_path("Zolt");
  ASSERT_EQ(init(), "");
  // The start directory disappears while the hub's is current, so only the handler's way back can
  // notice it.
  std::filesystem::remove(drive.system_path("Bbs/Node1"));
  std::vector<int> codes;
  // The handler's run-time error does not escape the chain as an exception here; its exit code is
  // passed to the callback, exactly once.
  run_exit_chain([&codes](int code) { codes.push_back(code); });
  EXPECT_EQ(codes, std::vector<int>{runtime_error_exit_code()});
  EXPECT_EQ(drive.front.lines.back(), "Runtime error 3: cannot change to C:\\BBS\\NODE1: No such file or directory");
}

}  // namespace
}  // namespace zolt
