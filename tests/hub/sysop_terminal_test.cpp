// The sysop's screen drawn on a terminal that takes nothing, on the built
// program as a BBS runs it: the door's controlling terminal is a pty whose
// output is stopped (Ctrl-S) or whose master nobody reads. The caller, on
// TCP, is served all the same, and the door ends when the caller hangs up;
// the log says how much of the local output was dropped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/child_exit.h"
#include "support/exec_child.h"
#include "support/tcp_test_peer.h"
#include "support/visit_caller.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::VisitCaller;

struct TerminalCase {
  const char* name;
  bool stopped;  // output stopped as by Ctrl-S (else: only never read)
};

const TerminalCase kCases[] = {{"StoppedWithCtrlS", true}, {"NeverRead", false}};

class SysopTerminalTest : public ::testing::TestWithParam<TerminalCase> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-sysop-terminal-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(root_);
    ASSERT_EQ(sample::make_sample_board(root_.string(), {.installed = true}), "");
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    char name[256];
    ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
    slave_name_ = name;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
    // Held here so the terminal stays as set while the door opens it.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
    if (GetParam().stopped) {
      ASSERT_EQ(tcflow(slave_, TCOOFF), 0);
    }
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      testing::wait_child_exit(pid_, 10000);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    fs::remove_all(root_);
  }

  // The door on node 1 with the pty as its controlling terminal and its
  // sysop's screen drawn there; standard input and output are not the
  // terminal, so the screen goes to it alone.
  void start_door(int port) {
    std::map<std::string, std::string> env = testing::board_environment(root_, "tcp:127.0.0.1:" + std::to_string(port));
    env["ZOLT_CONSOLE"] = "tty";
    env["TERM"] = "xterm-256color";
    const std::string out = (root_ / "out.txt").string();
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setsid();
      const int tty = open(slave_name_.c_str(), O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(127);
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0) _exit(127);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      testing::exec_child(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, env);
    }
  }

  // Reads until `text` has come `n` times; false when the line ends or
  // the guard runs out first.
  static bool wait_count(VisitCaller& caller, const std::string& text, size_t n) {
    for (int i = 0; i < 800 && testing::count_of(caller.data(), text) < n; ++i) caller.wait_for("\x01 never", 25);
    return testing::count_of(caller.data(), text) >= n;
  }

  std::string log() const { return testing::read_file(root_ / "ZOLT" / "ZOLT.LOG"); }
  std::string context(const VisitCaller& caller) const {
    return caller.screen().text() + "\n--- output:\n" + testing::read_file(root_ / "out.txt") + "\n--- log:\n" + log();
  }

  fs::path root_;
  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
  pid_t pid_ = -1;
};

TEST_P(SysopTerminalTest, TheCallerIsServedAndTheHangUpEndsTheDoor) {
  const int port = testing::free_tcp_port();
  ASSERT_GT(port, 0);
  start_door(port);
  VisitCaller caller(false, false);
  const int fd = testing::dial_loopback(port, 10000);
  ASSERT_GE(fd, 0) << testing::read_file(root_ / "out.txt");
  caller.line().adopt(fd);
  const std::string prompt = "Where would you like to go";
  ASSERT_TRUE(caller.wait_for(prompt)) << context(caller);
  // Screens in a row, each drawn on the sysop's screen too: the stats,
  // the information menu and back, more than a pty holds unread.
  for (size_t round = 1; round <= 40; ++round) {
    ASSERT_TRUE(caller.send("I"));
    ASSERT_TRUE(wait_count(caller, "What would you like to do", round)) << context(caller);
    ASSERT_TRUE(caller.send("R"));
    ASSERT_TRUE(wait_count(caller, prompt, round + 1)) << context(caller);
  }
  caller.line().hang_up();
  const std::optional<int> code = testing::wait_child_exit(pid_, 30000);
  ASSERT_TRUE(code.has_value()) << "the door still runs after the hang-up\n" << context(caller);
  pid_ = -1;
  EXPECT_EQ(*code, 0) << context(caller);
  EXPECT_TRUE(log().find("Aborted Port!") != std::string::npos ||
              log().find("Carrier Dropped, returning to BBS.") != std::string::npos)
      << log();
  EXPECT_NE(log().find("The local output was not read: "), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Terminals, SysopTerminalTest, ::testing::ValuesIn(kCases), testing::CaseName());

}  // namespace
}  // namespace zolt
