// The exit codes of the built program as a sysop's script sees them: an
// option it does not know is refused before anything is written, and a
// sysop's command that does not do its work never ends with 0. The
// program runs from the hub's directory of the sample board, its answers
// in a file as its standard input (the headless console's keyboard).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hub/program_help.h"
#include "sample_lord.h"
#include "support/board_files.h"
#include "support/door_process.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;
using Tree = std::map<std::string, std::string>;

constexpr int kExitLimitMs = 20000;

class ExitStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-exit-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    scratch_ = fs::path(root_.string() + "-scratch");
    fresh_board();
  }
  void TearDown() override {
    fs::remove_all(root_);
    fs::remove_all(scratch_);
  }

  void fresh_board() {
    fs::remove_all(root_);
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    ASSERT_EQ(sample::make_sample_board(root_.string()), "");
  }

  // Runs the program from the hub's directory with `keys` as its standard
  // input; standard output and error are kept together in output_.
  int run(const std::vector<std::string>& args, const std::string& keys,
          const std::map<std::string, std::string>& extra = {}) {
    std::ofstream(scratch_ / "keys", std::ios::binary | std::ios::trunc) << keys;
    std::map<std::string, std::string> env = testing::board_environment(root_);
    for (const auto& [name, value] : extra) env[name] = value;
    DoorProcess zolt;
    zolt.set_working_dir((root_ / "ZOLT").string());
    if (!zolt.start(ZOLT_BINARY, args, env, (scratch_ / "output").string(), (scratch_ / "keys").string())) return -2;
    const int code = zolt.wait_exit(kExitLimitMs);
    output_ = zolt.output();
    return code;
  }

  // Every file of the board, the log among them, with its bytes.
  Tree board_files() const {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file()) tree[fs::relative(e.path(), root_).generic_string()] = testing::read_file(e.path());
    return tree;
  }

  bool shows(const std::string& line) const { return ("\n" + output_).find("\n" + line + "\n") != std::string::npos; }

  fs::path root_;
  fs::path scratch_;
  std::string output_;
};

// An option that is no DOS switch and not one the program knows: the line
// that names it and the usage line on standard error, exit code 2, and not
// a file written (no log line either), whatever else the command line
// holds. While standard error is the caller's line (stdio), nothing goes
// there.
TEST_F(ExitStatusTest, AnUnknownOptionIsRefusedWithTheUsageLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string com1;  // ZOLT_COM1, or none
    std::string refused;
  };
  const std::vector<Case> cases = {
      {"alone", {"--foo"}, "", "--foo"},
      {"two dashes alone", {"--"}, "", "--"},
      {"a known option in another case", {"--HELP"}, "", "--HELP"},
      {"with a value", {"--version=2"}, "", "--version=2"},
      {"after the door's switches", {"/N1", "/PC:\\LORD", "--foo"}, "", "--foo"},
      {"with a sysop's keyword", {"INSTALL", "--multi"}, "", "--multi"},
      {"the first of two", {"--bar", "--foo"}, "", "--bar"},
      {"standard error is the caller's line", {"/N1", "--foo"}, "stdio", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_board();
    const Tree before = board_files();
    std::map<std::string, std::string> extra;
    if (!c.com1.empty()) extra["ZOLT_COM1"] = c.com1;
    EXPECT_EQ(run(c.args, "C:\\LORD\rN", extra), 2) << output_;
    const std::string expected =
        c.refused.empty()
            ? ""
            : "zolt: " + c.refused + " is not an option of zolt (zolt --help lists them).\n" + usage_line() + "\n";
    EXPECT_EQ(output_, expected);
    EXPECT_EQ(board_files(), before);
  }
}

// The options the program knows, and the door's "-" switches, are no
// unknown options.
TEST_F(ExitStatusTest, KnownOptionsAndDashSwitchesAreTaken) {
  EXPECT_EQ(run({"--help"}, ""), 0);
  EXPECT_EQ(output_, help_text());
  EXPECT_EQ(run({"--version"}, ""), 0);
  EXPECT_EQ(output_, version_text());
  // "-Q1" is a door switch (no status line), beside which the command runs.
  EXPECT_EQ(run({"EDIT", "-Q1"}, ""), 5) << output_;
  EXPECT_TRUE(shows("C:\\ZOLT\\ZOLT.DAT holds no IGM's uses: there is nothing to edit.")) << output_;
}

// Each way a sysop's command ends, with its exit code and the console
// line that names the cause.
TEST_F(ExitStatusTest, EachEndOfASysopsCommandHasItsCode) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    std::vector<std::string> remove;  // board files removed first
    int code;
    std::string line;  // a line the console shows
  };
  const std::vector<Case> cases = {
      {"install done", {"INSTALL"}, "C:\\LORD\rN", {}, 0, "Creating ZOLT.BAT file!"},
      {"install, LORD's directory not there", {"INSTALL"}, "C:\\NOPE\rN", {}, 4, "C:\\NOPE\\ is not a directory."},
      {"install, a directory on no drive",
       {"INSTALL"},
       "/nowhere/lord\rN",
       {},
       4,
       "/NOWHERE/LORD is on no drive of ZOLT_DRIVES."},
      {"install left blank", {"INSTALL"}, "\r", {}, 3, "Exiting properly..."},
      {"install, the input ends", {"INSTALL"}, "C:\\LORD\r", {}, 3, "The keyboard input has ended; no key can come."},
      {"upgrade without LORD's list: a run-time error", {"UPGRADE"}, "C:\\LORD\rN", {"LORD/3RDPARTY.DAT"}, 2, ""},
      {"uninstall without LORD's list",
       {"UNINSTALL"},
       "C:\\ZOLT\rC:\\LORD\r",
       {"LORD/3RDPARTY.DAT"},
       5,
       "C:\\LORD\\3RDPARTY.DAT is not there: nothing was changed."},
      {"uninstall, the hub's directory not there",
       {"UNINSTALL"},
       "C:\\GONE\rC:\\LORD\r",
       {},
       4,
       "C:\\GONE\\ is not a directory."},
      {"edit without a usage file",
       {"EDIT"},
       "",
       {"ZOLT/ZOLT.DAT"},
       5,
       "C:\\ZOLT\\ZOLT.DAT holds no IGM's uses: there is nothing to edit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_board();
    for (const std::string& f : c.remove) fs::remove(root_ / f);
    EXPECT_EQ(run(c.args, c.keys), c.code) << output_;
    if (!c.line.empty()) {
      EXPECT_TRUE(shows(c.line)) << output_;
    }
    if (c.code == 2) {
      EXPECT_NE(output_.find("Runtime error"), std::string::npos) << output_;
    }
  }
}

}  // namespace
}  // namespace zolt
