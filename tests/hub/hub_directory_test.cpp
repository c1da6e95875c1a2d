// The hub's directory as the built program finds it: ZOLT_HOME, else the
// executable's directory unless that belongs to the system, else the
// directory it is started in. An executable in a system directory is a
// copy of the built one in /usr/local/games, made in a private mount
// namespace of its own (an empty tmpfs over that directory, gone with the
// namespace), so the test sees everything that lands there and the
// machine's own directory is never touched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/door_process.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;

constexpr int kExitLimitMs = 20000;
constexpr const char* kSystemDir = "/usr/local/games";

// Runs in the private namespace: $1 the built program, $2 where its copy
// goes ("system": kSystemDir, else a directory), $3 the directory to start
// it in, $4 the file that gets the listing of kSystemDir afterwards, the
// rest the program's parameters. Its exit code is the program's.
constexpr const char* kScript = R"sh(
set -eu
zolt=$1 place=$2 from=$3 listing=$4
shift 4
mount -t tmpfs zolt-test /usr/local/games
if [ "$place" = system ]; then place=/usr/local/games; fi
cp "$zolt" "$place/zolt"
cd "$from"
set +e
"$place/zolt" "$@"
code=$?
ls -A /usr/local/games >"$listing"
exit $code
)sh";

class HubDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-hubdir-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    scratch_ = fs::path(root_.string() + "-scratch");
    if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    fresh_board();
    // The namespace can be made and a tmpfs mounted in it.
    DoorProcess probe;
    ASSERT_TRUE(probe.start("/usr/bin/unshare", {"-m", "/bin/sh", "-c", "mount -t tmpfs zolt-test /usr/local/games"},
                            {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, (scratch_ / "probe").string()));
    if (probe.wait_exit(kExitLimitMs) != 0) GTEST_SKIP() << "no private mount namespace here: " << probe.output();
  }
  void TearDown() override {
    fs::remove_all(root_);
    fs::remove_all(scratch_);
  }

  void fresh_board() {
    fs::remove_all(root_);
    fs::remove_all(scratch_);
    fs::create_directories(scratch_ / "elsewhere");
    ASSERT_EQ(sample::make_sample_board(root_.string()), "");
  }

  // Runs the copy of the program placed at `place` from `from`, with the
  // answers `keys` on its standard input.
  int run(const std::string& place, const fs::path& from, const std::vector<std::string>& args, const std::string& keys,
          bool home) {
    std::ofstream(scratch_ / "keys", std::ios::binary | std::ios::trunc) << keys;
    std::map<std::string, std::string> env = testing::board_environment(root_);
    if (!home) env.erase("ZOLT_HOME");
    env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
    std::vector<std::string> sh = {"-m",    "/bin/sh",     "-c",
                                   kScript, "sh",          ZOLT_BINARY,
                                   place,   from.string(), (scratch_ / "listing").string()};
    sh.insert(sh.end(), args.begin(), args.end());
    DoorProcess zolt;
    if (!zolt.start("/usr/bin/unshare", sh, env, (scratch_ / "output").string(), (scratch_ / "keys").string()))
      return -2;
    const int code = zolt.wait_exit(kExitLimitMs);
    output_ = zolt.output();
    listing_ = testing::read_file(scratch_ / "listing");
    return code;
  }

  // The names in a directory, sorted, one a line.
  static std::string names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    return text;
  }

  bool shows(const std::string& line) const { return ("\n" + output_).find("\n" + line + "\n") != std::string::npos; }

  fs::path root_;
  fs::path scratch_;
  std::string output_;
  std::string listing_;
};

TEST_F(HubDirectoryTest, InstallWritesIntoTheHubsDirectoryAndNothingIntoTheSystems) {
  struct Case {
    const char* what;
    std::string place;  // "system", or below the board's root
    std::string from;   // below the board's root, or "elsewhere" (the scratch's)
    bool home;          // ZOLT_HOME names the hub's directory
  };
  const std::vector<Case> cases = {
      {"installed, started in the hub's directory", "system", "ZOLT", false},
      {"installed, ZOLT_HOME set, started in LORD's directory", "system", "LORD", true},
      {"installed, ZOLT_HOME set, started elsewhere", "system", "elsewhere", true},
      {"kept in the hub's directory, started elsewhere", "ZOLT", "elsewhere", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_board();
    const fs::path from = c.from == "elsewhere" ? scratch_ / "elsewhere" : root_ / c.from;
    const std::string lord_before = names_in(root_ / "LORD");
    const std::string place = c.place == "system" ? c.place : (root_ / c.place).string();
    ASSERT_EQ(run(place, from, {"INSTALL"}, "C:\\LORD\rN", c.home), 0) << output_;
    // The first line names the directory before anything is written.
    EXPECT_EQ(output_.substr(0, output_.find('\n')),
              "The hub's directory: C:\\ZOLT\\ (" + (root_ / "ZOLT").string() + ")");
    EXPECT_EQ(listing_, c.place == "system" ? "zolt\n" : "") << "written into " << kSystemDir;
    EXPECT_EQ(names_in(scratch_ / "elsewhere"), "");
    for (const char* f : {"3RDPARTY.ZLT", "ZOLT.BAT", "zolt.sh", "ZOLT.LOG", "ZOLTLOG1.ASC"})
      EXPECT_TRUE(fs::exists(root_ / "ZOLT" / f)) << f;
    EXPECT_EQ(names_in(root_ / "LORD"), lord_before);
    EXPECT_EQ(testing::crlf_lines(testing::read_file(root_ / "LORD" / "3RDPARTY.DAT")).front(),
              "C:\\ZOLT\\ZOLT.BAT * C:\\LORD\\");
    const std::string loop = testing::read_file(root_ / "ZOLT" / "zolt.sh");
    EXPECT_NE(loop.find("ZOLT_HOME='" + (root_ / "ZOLT").string() + "'\n"), std::string::npos) << loop;
  }
}

// A bare run and a player's run of an installed program write their log
// line into the directory they are started in, never beside the program.
TEST_F(HubDirectoryTest, AnInstalledProgramLogsWhereItIsStarted) {
  EXPECT_EQ(run("system", root_ / "ZOLT", {}, "", false), 0) << output_;
  EXPECT_EQ(listing_, "zolt\n");
  EXPECT_NE(testing::read_file(root_ / "ZOLT" / "ZOLT.LOG").find("exited ZOLT"), std::string::npos);
}

// A start in a system directory, or a ZOLT_HOME that names one, is refused
// before anything is written: a run-time error with exit code 2.
TEST_F(HubDirectoryTest, ASystemDirectoryIsRefusedAsTheHubs) {
  for (const bool home : {false, true}) {
    SCOPED_TRACE(home ? "ZOLT_HOME names it" : "started in it");
    fresh_board();
    std::ofstream(scratch_ / "keys", std::ios::binary | std::ios::trunc) << "C:\\LORD\rN";
    std::map<std::string, std::string> env = testing::board_environment(root_);
    env["ZOLT_DRIVES"] = "C=/";
    env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
    if (home)
      env["ZOLT_HOME"] = kSystemDir;
    else
      env.erase("ZOLT_HOME");
    const std::string from = home ? (root_ / "ZOLT").string() : kSystemDir;
    DoorProcess zolt;
    ASSERT_TRUE(zolt.start("/usr/bin/unshare",
                           {"-m", "/bin/sh", "-c", kScript, "sh", ZOLT_BINARY, "system", from,
                            (scratch_ / "listing").string(), "INSTALL"},
                           env, (scratch_ / "output").string(), (scratch_ / "keys").string()));
    EXPECT_EQ(zolt.wait_exit(kExitLimitMs), 2);
    output_ = zolt.output();
    EXPECT_TRUE(shows(std::string("Runtime error 5: cannot keep the hub's files in ") + kSystemDir +
                      ": a system directory; start zolt in the hub's directory or set ZOLT_HOME to it"))
        << output_;
    EXPECT_EQ(testing::read_file(scratch_ / "listing"), "zolt\n");
    EXPECT_FALSE(fs::exists(root_ / "ZOLT" / "ZOLT.LOG"));
    EXPECT_FALSE(fs::exists(root_ / "ZOLT" / "ZOLT.BAT"));
  }
}

// A local run (node 0) whose log (/L) or bulletins (/A) are named in a
// system directory writes nothing there: it stops with a run-time error that names
// the switch, and a log named elsewhere is written as asked.
TEST_F(HubDirectoryTest, ALogOrBulletinsInASystemDirectoryAreRefused) {
  const std::string lord = "C:\\LORD";
  struct Case {
    std::string name;
    std::string switch_text;
    std::string refusal;  // empty: the run goes as asked
  };
  const std::string games = "D:\\";
  const std::vector<Case> cases = {
      {"log", "/L" + games + "NODE0.LOG",
       "Runtime error 5: cannot keep the log in " + games +
           " (/usr/local/games): a system directory; name another "
           "with /L"},
      {"bulletins", "/A" + games,
       "Runtime error 5: cannot write the bulletins in " + games +
           " (/usr/local/games): a system directory; name "
           "another with /A"},
      {"log elsewhere", "/L" + lord + "\\NODE0.LOG", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_board();
    std::ofstream(scratch_ / "keys", std::ios::binary | std::ios::trunc) << "Q";
    std::map<std::string, std::string> env = testing::board_environment(root_);
    env["ZOLT_DRIVES"] += std::string(";D=") + kSystemDir;
    env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
    DoorProcess zolt;
    ASSERT_TRUE(
        zolt.start("/usr/bin/unshare",
                   {"-m", "/bin/sh", "-c", kScript, "sh", ZOLT_BINARY, (scratch_ / "elsewhere").string(),
                    (root_ / "ZOLT").string(), (scratch_ / "listing").string(), "/N0", "/P" + lord, c.switch_text},
                   env, (scratch_ / "output").string(), (scratch_ / "keys").string()));
    EXPECT_EQ(zolt.wait_exit(kExitLimitMs), 0);
    output_ = zolt.output();
    EXPECT_EQ(testing::read_file(scratch_ / "listing"), "");
    if (c.refusal.empty()) {
      EXPECT_NE(testing::read_file(root_ / "LORD" / "NODE0.LOG").find("exited ZOLT"), std::string::npos) << output_;
    } else {
      EXPECT_NE(output_.find(c.refusal + "\n"), std::string::npos) << output_;
      EXPECT_EQ(output_.find("exited ZOLT"), std::string::npos) << output_;
    }
  }
}

}  // namespace
}  // namespace zolt
