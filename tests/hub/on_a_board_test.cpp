// The program as a Linux sysop meets it on a board of their own: the
// conventions --help and --version, a scripted install and its output on
// the headless console, fatal stops on standard error, a tcp: line that
// says what it waits for, the bulletins of a board before its first
// launch, and the sample board's stand-in IGMs on a caller's line.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hub/program_help.h"
#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/inetd_child.h"
#include "support/tcp_test_peer.h"
#include "support/visit_caller.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::count_of;
using testing::DoorProcess;
using testing::InetdChild;
using testing::VisitCaller;

constexpr int kExitLimitMs = 20000;
constexpr size_t kTerminalColumns = 80;

class OnABoard : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    root_ = fs::temp_directory_path() / ("zolt-board-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(root_);
    ASSERT_EQ(sample::make_sample_board(root_.string()), "");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::map<std::string, std::string> environment(const std::string& com1 = {}) const {
    return testing::board_environment(root_, com1);
  }
  std::string file(const std::string& relative) const { return testing::read_file(root_ / relative); }
  fs::path path(const std::string& relative) const { return root_ / relative; }

  // Runs `zolt INSTALL` from the hub's directory with the answers in a file
  // as its standard input; its standard output is kept in install_output_.
  int install() {
    std::ofstream(path("keys")) << "C:\\LORD\rN";
    DoorProcess sysop;
    sysop.set_working_dir(path("ZOLT").string());
    if (!sysop.start(ZOLT_BINARY, {"INSTALL"}, environment(), path("install.txt").string(), path("keys").string()))
      return -2;
    const int code = sysop.wait_exit(kExitLimitMs);
    install_output_ = sysop.output();
    return code;
  }

  // A socketpair: one end for the program's standard I/O, one for the test.
  void make_line() {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    door_end_ = pair[0];
    caller_.line().adopt(pair[1]);
  }
  void close_door_end() {
    if (door_end_ >= 0) close(door_end_);
    door_end_ = -1;
  }
  // A player's run on node 1 with the caller on its standard I/O (a
  // socketpair: no port that another program on the machine could take).
  void start_visit(InetdChild& door) {
    make_line();
    ASSERT_TRUE(door.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, environment("stdio"), door_end_,
                           path("stderr.txt").string(), path("ZOLT").string()));
    close_door_end();
  }

  // Everything the caller receives until the line ends.
  std::string received_to_the_end() {
    std::string all;
    for (int i = 0; i < 400 && !caller_.line().ended(); ++i) all += caller_.line().receive_some(50);
    return all;
  }

  fs::path root_;
  std::string install_output_;
  int door_end_ = -1;
  VisitCaller caller_{false, false};
};

// --help and --version -------------------------------------------------------

struct ConventionCase {
  const char* name;
  std::string arg;
  std::vector<std::string> shown;
};

const ConventionCase kConventions[] = {
    {"help", "--help", {"/N<node>", "/P<dir>", "ZOLT_COM<n>", "Exit codes:", "INSTALL", "zolt.sh"}},
    {"short_help", "-h", {"/N<node>", "Exit codes:"}},
    {"dos_question", "/?", {"/N<node>", "Exit codes:"}},
    {"dash_question", "-?", {"/N<node>"}},
    {"version", "--version", {"zolt 4.0\n"}},
    {"short_version", "-V", {"zolt 4.0\n"}},
};

class ConventionTest : public OnABoard, public ::testing::WithParamInterface<ConventionCase> {};

TEST_P(ConventionTest, AnswersAtOnceWithoutADoorRun) {
  const ConventionCase& c = GetParam();
  // A board without LORD's drop files: a door run would stop on the
  // missing INFO.1 after its 5-second wait.
  fs::remove(path("LORD/INFO.0"));
  fs::remove(path("LORD/INFO.1"));
  DoorProcess run;
  run.set_working_dir(path("ZOLT").string());
  ASSERT_TRUE(run.start(ZOLT_BINARY, {c.arg}, environment(), path("out.txt").string()));
  // Well under the fatal stop's wait: no drop file was looked for.
  EXPECT_EQ(run.wait_exit(4000), 0) << run.output();
  for (const std::string& text : c.shown) EXPECT_NE(run.output().find(text), std::string::npos) << text;
  EXPECT_EQ(run.output().find("INFO.*"), std::string::npos) << run.output();
  // Every line fits a terminal of 80 columns (the texts are ASCII).
  std::istringstream lines(run.output());
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), kTerminalColumns) << line;
  EXPECT_FALSE(fs::exists(path("ZOLT/ZOLT.LOG")));  // no run of the hub began
}

INSTANTIATE_TEST_SUITE_P(Conventions, ConventionTest, ::testing::ValuesIn(kConventions), testing::CaseName());

TEST(ConventionAnswer, OnlyTheFirstParameterAsksAndDosRunsAreLeftAlone) {
  EXPECT_FALSE(convention_answer({}));
  EXPECT_FALSE(convention_answer({"/N1", "--help"}));
  EXPECT_FALSE(convention_answer({"-H2"}));  // a door switch with a value
  EXPECT_FALSE(convention_answer({"INSTALL"}));
  EXPECT_EQ(convention_answer({"--help", "INSTALL"}), help_text());
  EXPECT_EQ(convention_answer({"--version"}), version_text());
}

// What --help and the manual page both name: every switch, keyword,
// variable and file, the exit codes and examples.
TEST(ProgramHelp, HelpAndManualPageNameTheSameThings) {
  std::string manual = testing::read_file(ZOLT_MANUAL_PAGE);
  ASSERT_FALSE(manual.empty());
  for (size_t at = manual.find("\\-"); at != std::string::npos; at = manual.find("\\-", at)) manual.erase(at, 1);
  const std::string help = help_text();
  const char* const items[] = {
      "/N",        "/P",           "/B",       "/C",           "/D",           "/I",       "/K",        "/W",
      "/L",        "/G",           "/M1",      "/R1",          "/Q1",          "/S",       "/X",        "/T",
      "/F",        "/J",           "/O",       "/Z",           "/H",           "/1",       "/2",        "/A",
      "INSTALL",   "UPGRADE",      "MULTI",    "UNINSTALL",    "EDIT",         "--help",   "--version", "ZOLT_DRIVES",
      "ZOLT_HOME", "ZOLT_CONSOLE", "ZOLT_COM", "ZOLT_RUN_IGM", "stdio",        "tcp:",     "connect:",  "fd:",
      ",telnet",   ",utf8",        ",nodcd",   "3RDPARTY.ZLT", "3RDPARTY.DAT", "ZOLT.DAT", "ZOLT.LOG",  "ZOLT.BAT",
      "zolt.sh",   "ZOLTLOG1",     "ZOLTLOG2", "ZOLT.JNL",     "PLAYER.DAT",   "INFO.",    "ZT",        "line 9"};
  for (const char* item : items) {
    SCOPED_TRACE(item);
    EXPECT_NE(help.find(item), std::string::npos);
    EXPECT_NE(manual.find(item), std::string::npos);
  }
  for (const char* code : {"0", "1", "2", "3", "4", "5"}) {
    SCOPED_TRACE(code);
    EXPECT_NE(help.find(std::string("\n  ") + code + "  "), std::string::npos);
    EXPECT_NE(manual.find(std::string(".TP\n.B ") + code + "\n"), std::string::npos);
  }
  EXPECT_NE(help.find("Examples:"), std::string::npos);
  EXPECT_NE(manual.find(".SH EXAMPLES"), std::string::npos);
}

// The headless console -------------------------------------------------------

TEST_F(OnABoard, ScriptedInstallShowsEveryLineAndPromptOnce) {
  ASSERT_EQ(install(), 0) << install_output_;
  const std::string& out = install_output_;
  for (const char* line : {"Please enter the path to your LORD directory.\n",
                           "Is this installation a multiple copy in the 3RDPARTY.DAT?\nN\n",
                           "Creating ZOLT.BAT file!\n", "Creating zolt.sh file!\n", "Exiting properly...\n"})
    EXPECT_EQ(count_of(out, line), 1u) << line << "\n" << out;
  // In the order the screen showed them: the question before its answer.
  EXPECT_LT(out.find("Please enter the path"), out.find("C:\\LORD\n")) << out;
  EXPECT_LT(out.find("C:\\LORD\n"), out.find("Is this installation")) << out;
}

TEST_F(OnABoard, ATcpLineSaysWhatItWaitsForOnce) {
  ASSERT_EQ(install(), 0) << install_output_;
  // A port that another program on the machine takes first makes the door
  // stop ("cannot listen"): then another port is tried.
  DoorProcess door;
  int port = 0;
  std::string waiting;
  bool shown = false;
  for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
    port = testing::free_tcp_port();
    ASSERT_GT(port, 0);
    const std::string line = "tcp:127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(door.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, environment(line), path("door.txt").string()));
    waiting = "Waiting for a caller on " + line + "\n";
    // Shown before anybody calls.
    for (int waited = 0; !shown && waited < 10000; waited += 20) {
      shown = door.output().find(waiting) != std::string::npos;
      if (!shown) poll(nullptr, 0, 20);
    }
    if (!shown) break;
    poll(nullptr, 0, 50);
    if (door.output().find("cannot listen") != std::string::npos) {
      shown = false;
      door.wait_exit(kExitLimitMs);
    }
  }
  ASSERT_TRUE(shown) << door.output();
  testing::TcpTestPeer caller;
  ASSERT_TRUE(caller.dial(port));
  std::string got;
  for (int i = 0; i < 500 && got.find("Where would you like to go") == std::string::npos; ++i)
    got += caller.receive_some(20);
  ASSERT_NE(got.find("Where would you like to go"), std::string::npos) << got;
  caller.send_text("Q");
  EXPECT_EQ(door.wait_exit(kExitLimitMs), 0) << door.output();
  EXPECT_EQ(count_of(door.output(), waiting), 1u) << door.output();
  EXPECT_EQ(count_of(door.output(), "Where would you like to go, Barak?"), 1u) << door.output();
  EXPECT_EQ(count_of(door.output(), "Exiting properly...\n"), 1u) << door.output();
}

// Standard error ------------------------------------------------------------

struct StopCase {
  const char* name;
  std::string line;        // ZOLT_COM1: the caller's socket is standard input and output
  bool error_is_the_line;  // standard error is the caller's socket too
};

const StopCase kStops[] = {
    {"error_apart", "stdio", false},
    {"error_is_the_line", "stdio", true},
    // The same socket named as a handed-over descriptor.
    {"descriptor_zero_error_apart", "fd:0", false},
    {"descriptor_one_error_is_the_line", "fd:1", true},
};

class FatalStopTest : public OnABoard, public ::testing::WithParamInterface<StopCase> {};

TEST_P(FatalStopTest, ReachesStandardErrorButNeverTheCaller) {
  fs::remove(path("LORD/INFO.1"));
  make_line();
  InetdChild door;
  const std::string error_path = GetParam().error_is_the_line ? "" : path("stderr.txt").string();
  ASSERT_TRUE(door.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, environment(GetParam().line), door_end_, error_path));
  close_door_end();
  EXPECT_EQ(door.wait_exit(kExitLimitMs), 0);
  const std::string stop = "Error opening INFO.* File! C:\\LORD\\INFO.1";
  // Neither the headless console's text nor standard error reached it.
  EXPECT_EQ(received_to_the_end(), "");
  EXPECT_NE(file("ZOLT/ZOLT.LOG").find(stop), std::string::npos) << file("ZOLT/ZOLT.LOG");
  // The reason for the sysop, then the stop.
  const std::string reason = "LORD's drop file C:\\LORD\\INFO.1 (" + path("LORD/INFO.1").string() + ") is not there";
  EXPECT_NE(file("ZOLT/ZOLT.LOG").find(reason), std::string::npos) << file("ZOLT/ZOLT.LOG");
  if (!GetParam().error_is_the_line) {
    const std::string error = file("stderr.txt");
    EXPECT_EQ(error.rfind(reason, 0), 0u) << error;
    EXPECT_EQ(error.substr(error.find('\n') + 1), stop + "\n") << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, FatalStopTest, ::testing::ValuesIn(kStops), testing::CaseName());

// A board before its first launch --------------------------------------------

TEST_F(OnABoard, FreshBoardShowsEmptyBulletinsNotMissingFiles) {
  ASSERT_EQ(install(), 0) << install_output_;
  EXPECT_NE(file("ZOLT/ZOLTLOG2.ASC").find("  ZOLT's Top Ten IGMs.\r\n"), std::string::npos);
  EXPECT_NE(file("ZOLT/ZOLTLOG1.ANS").find("  ZOLT's IGMs usage.\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(path("ZOLT/ZOLT.DAT")));

  InetdChild door;
  start_visit(door);
  ASSERT_TRUE(caller_.wait_for("Where would you like to go")) << caller_.screen().text();
  caller_.send("I");
  ASSERT_TRUE(caller_.wait_for("What would you like to do")) << caller_.screen().text();
  caller_.send("1");
  ASSERT_TRUE(caller_.wait_for("ZOLT's Top Ten IGMs.")) << caller_.screen().text();
  EXPECT_NE(caller_.screen().text().find("#    Uses IGM"), std::string::npos) << caller_.screen().text();
  EXPECT_EQ(caller_.data().find("missing - please inform sysop"), std::string::npos);
  caller_.send(" ");
  ASSERT_TRUE(caller_.wait_for("What would you like to do")) << caller_.screen().text();
  caller_.send("R");
  ASSERT_TRUE(caller_.wait_for("Where would you like to go")) << caller_.screen().text();
  caller_.send("Q");
  EXPECT_EQ(door.wait_exit(kExitLimitMs), 0);
}

TEST_F(OnABoard, ADoorRunWithoutAUsageFileLeavesEmptyBulletins) {
  // Installed by hand, as an older set-up may be: no bulletins, no usage file.
  ASSERT_EQ(sample::make_sample_board(root_.string(), {.installed = true}), "");
  ASSERT_FALSE(fs::exists(path("ZOLT/ZOLTLOG1.ASC")));
  InetdChild door;
  start_visit(door);
  ASSERT_TRUE(caller_.wait_for("Where would you like to go")) << caller_.screen().text();
  caller_.send("Q");
  EXPECT_EQ(door.wait_exit(kExitLimitMs), 0);
  EXPECT_FALSE(fs::exists(path("ZOLT/ZOLT.DAT")));
  for (const char* name : {"ZOLT/ZOLTLOG1.ASC", "ZOLT/ZOLTLOG1.ANS", "ZOLT/ZOLTLOG2.ASC", "ZOLT/ZOLTLOG2.ANS"})
    EXPECT_TRUE(fs::exists(path(name))) << name;
  EXPECT_TRUE(file("ZOLT/ZOLTLOG1.ASC").ends_with("  Uses   IGM\r\n")) << file("ZOLT/ZOLTLOG1.ASC");
}

// The sample board's stand-in IGMs --------------------------------------------

struct EnterCase {
  const char* name;
  std::string keys;  // what the caller sends after the IGM's prompt
  bool hang_up;      // then the caller hangs up
};

const EnterCase kEnters[] = {
    {"cr", "\r", false},
    {"lf", "\n", false},
    {"other_keys_then_cr", "xy\r", false},
    {"hang_up", "", true},
};

class StandInTest : public OnABoard, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(StandInTest, SpeaksCrLfAndTakesEnter) {
  make_line();
  InetdChild igm;
  ASSERT_TRUE(igm.start("/bin/sh", {"IGM.SH", "Gem_Mine", "1"}, {{"PATH", "/usr/bin:/bin"}}, door_end_,
                        path("igm-stderr.txt").string(), path("LORD").string()));
  close_door_end();
  ASSERT_TRUE(caller_.wait_for("Press Enter to go back to the hub.")) << caller_.data();
  EXPECT_EQ(caller_.data().rfind("\r\n  This is the sample IGM 'Gem_Mine', started for node 1.\r\n", 0), 0u)
      << caller_.data();
  EXPECT_TRUE(caller_.data().ends_with("Press Enter to go back to the hub.\r\n")) << caller_.data();
  poll(nullptr, 0, 50);
  EXPECT_TRUE(igm.running());  // it waits for Enter
  caller_.send(GetParam().keys);
  if (GetParam().hang_up) caller_.line().hang_up();
  EXPECT_EQ(igm.wait_exit(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(Enters, StandInTest, ::testing::ValuesIn(kEnters), testing::CaseName());

}  // namespace
}  // namespace zolt
