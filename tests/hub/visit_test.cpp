// A player's visit end to end, as a BBS runs it: the program started with
// door parameters on the sample board, its COM1 a TCP listener, and the
// test as the caller on the socket with its screen in libvterm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/door_process.h"
#include "support/tcp_test_peer.h"
#include "support/visit_caller.h"
#include "support/vterm_screen.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;
using testing::TcpTestPeer;
using testing::VtermScreen;

class VisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-visit-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ASSERT_EQ(sample::make_sample_board(root_.string(), {.installed = true}), "");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::map<std::string, std::string> environment(const std::string& com1) const {
    return testing::board_environment(root_, com1);
  }

  // Starts a player run on node 1 with a TCP caller dialled in.
  void start_call() {
    port_ = testing::free_tcp_port();
    ASSERT_GT(port_, 0);
    ASSERT_TRUE(door_.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, environment("tcp:127.0.0.1:" + std::to_string(port_)),
                            (root_ / "out.txt").string()));
    ASSERT_TRUE(caller_.dial(port_));
  }

  // Reads from the socket into the caller's screen until `text` shows on
  // it; false after `limit_ms` without it.
  bool wait_for(const std::string& text, int limit_ms = 10000) {
    for (int waited = 0; waited < limit_ms; waited += 20) {
      std::string got = caller_.receive(65536, 20);
      received_ += got;
      screen().feed(clear_fix_.apply(got));
      if (screen().text().find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::string file(const std::string& relative) const { return testing::read_file(root_ / relative); }
  bool exists(const std::string& relative) const { return fs::exists(root_ / relative); }
  std::string log() const { return file("ZOLT/ZOLT.LOG"); }

  static size_t count(const std::string& text, const std::string& what) { return testing::count_of(text, what); }

  fs::path root_;
  int port_ = 0;
  DoorProcess door_;
  TcpTestPeer caller_;
  std::unique_ptr<VtermScreen> screen_ptr_ = std::make_unique<VtermScreen>();
  VtermScreen& screen() { return *screen_ptr_; }
  std::string received_;
  testing::BbsClearFix clear_fix_;
};

TEST_F(VisitTest, MenusStatsBulletinLaunchAndReturn) {
  start_call();
  ASSERT_TRUE(wait_for("Where would you like to go")) << screen().text();
  std::string menu = screen().text();
  EXPECT_NE(menu.find("ZOLT 4.0, Many Other Places..."), std::string::npos) << menu;
  EXPECT_NE(menu.find("<1> Dragon's Tavern"), std::string::npos) << menu;
  EXPECT_NE(menu.find("<9> Blacksmith"), std::string::npos) << menu;
  EXPECT_NE(menu.find("<M> More Places"), std::string::npos) << menu;
  EXPECT_NE(menu.find("<V> View your LORD stats."), std::string::npos) << menu;
  EXPECT_NE(menu.find("Where would you like to go, Barak? <1 - 9> [Q] :"), std::string::npos) << menu;
  // The banner came first, as code page 437 box bytes.
  EXPECT_NE(received_.find("\xDA" + std::string(33, '\xC4') + "\xBF"), std::string::npos);

  caller_.send_text("V");
  ASSERT_TRUE(wait_for("Experience")) << screen().text();
  EXPECT_NE(screen().text().find("Barak's LORD Stats"), std::string::npos) << screen().text();
  EXPECT_NE(screen().text().find("Hit Points         :(26 of 41)"), std::string::npos) << screen().text();
  caller_.send_text(" ");
  ASSERT_TRUE(wait_for("<1> Sea Voyage")) << screen().text();  // the next page
  ASSERT_TRUE(wait_for("Where would you like to go")) << screen().text();

  caller_.send_text("I");
  ASSERT_TRUE(wait_for("What would you like to do")) << screen().text();
  caller_.send_text("1");
  ASSERT_TRUE(wait_for("ZOLTLOG2.ANS missing - please inform sysop")) << screen().text();
  caller_.send_text(" ");
  ASSERT_TRUE(wait_for("What would you like to do")) << screen().text();
  caller_.send_text("R");
  ASSERT_TRUE(wait_for("<1 - 2>")) << screen().text();  // the third page
  EXPECT_NE(screen().text().find("<2> Star Chamber"), std::string::npos) << screen().text();

  caller_.send_text("1");
  EXPECT_EQ(door_.wait_exit(), 1) << door_.output();
  EXPECT_EQ(file("LORD/ZT1.BAT"), "sh IGM.SH Troll_Bridge 1\r\nECHO .> C:\\LORD\\ZT1.SEM\r\n");
  EXPECT_NE(log().find("ZOLT Node 1 Barak entered ZOLT.\r\n"), std::string::npos) << log();
  EXPECT_NE(log().find("ZOLT Node 1 Barak left ZOLT and entered Troll Bridge.\r\n"), std::string::npos);
  std::string usage = file("ZOLT/ZOLT.DAT");
  ASSERT_EQ(usage.size(), 2u * 83);
  EXPECT_EQ(usage.substr(83, 13),
            "\x0C"
            "Troll Bridge");
  EXPECT_EQ(usage.substr(83 + 81, 2), std::string("\x01\x00", 2));
  EXPECT_NE(file("ZOLT/ZOLTLOG2.ASC").find("Troll Bridge"), std::string::npos);
  EXPECT_NE(file("ZOLT/ZOLTLOG1.ANS").find("Troll Bridge"), std::string::npos);
  EXPECT_NE(door_.output().find("Exiting properly..."), std::string::npos);
  EXPECT_EQ(count(log(), "exited ZOLT"), 0u);
  caller_.hang_up();

  // The batch loop ran the IGM, whose batch made the semaphore; the hub
  // starts again with the same parameters.
  std::ofstream(root_ / "LORD" / "ZT1.SEM") << ".\r\n";
  screen_ptr_ = std::make_unique<VtermScreen>();
  start_call();
  ASSERT_TRUE(wait_for("Where would you like to go")) << screen().text();
  EXPECT_FALSE(exists("LORD/ZT1.SEM"));
  EXPECT_FALSE(exists("LORD/ZT1.BAT"));
  caller_.send_text("Q");
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
  EXPECT_NE(log().find("Barak returned to ZOLT.\r\n"), std::string::npos) << log();
  EXPECT_NE(log().find("Barak exited ZOLT and returned to LORD.\r\n"), std::string::npos) << log();
  EXPECT_EQ(file("LORD/INFO.1").substr(0, 3), "1\r\n");
}

TEST_F(VisitTest, DeadPlayerIsTurnedAway) {
  std::ofstream(root_ / "LORD" / "INFO.1", std::ios::binary | std::ios::trunc)
      << sample::drop_file_text(2, "Corin", 30, 1);
  start_call();
  ASSERT_TRUE(wait_for("Returning you to LORD.")) << screen().text();
  EXPECT_NE(screen().text().find("You are dead, and cannot continue into the other places!"), std::string::npos);
  caller_.send_text(" ");
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
  EXPECT_NE(log().find("Corin exited ZOLT and returned to LORD."), std::string::npos) << log();
}

// A caller who hangs up at the main menu: the fatal stop, its log line,
// exit code 0, the drop file written back and the bulletins rewritten.
TEST_F(VisitTest, HangUpAtTheMenuStillWritesTheBulletins) {
  std::string usage(83, '\0');
  std::string record(83, '\0');
  record[0] = 5;
  record.replace(1, 5, "Arena");
  record[81] = 7;
  std::ofstream(root_ / "ZOLT" / "ZOLT.DAT", std::ios::binary) << usage + record;
  start_call();
  ASSERT_TRUE(wait_for("Where would you like to go")) << screen().text();
  fs::remove(root_ / "LORD" / "INFO.1");
  caller_.hang_up();
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
  EXPECT_TRUE(log().find("Aborted Port!") != std::string::npos ||
              log().find("Carrier Dropped, returning to BBS.") != std::string::npos)
      << log();
  EXPECT_NE(file("ZOLT/ZOLTLOG2.ASC").find("Arena"), std::string::npos);
  EXPECT_EQ(count(file("LORD/INFO.1"), "\r\n"), 14u);
}

// A hang-up in the middle of a long display ends through the carrier-loss
// path, never by a signal.
TEST_F(VisitTest, HangUpDuringALongDisplay) {
  std::string big;
  while (big.size() < size_t{4} * 1024 * 1024) big += "\x1b[1;32m" + std::string(70, 'x') + "\x1b[0m\r\n";
  std::ofstream(root_ / "ZOLT" / "ZOLTLOG1.ANS", std::ios::binary) << big;
  start_call();
  ASSERT_TRUE(wait_for("Where would you like to go")) << screen().text();
  caller_.send_text("I");
  ASSERT_TRUE(wait_for("What would you like to do")) << screen().text();
  caller_.send_text("2");
  ASSERT_TRUE(wait_for("xxxxxxxxxx")) << screen().text();
  caller_.send_text("=");
  caller_.hang_up();
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
  // Noticed while writing, or at a MORE prompt the display had reached.
  EXPECT_TRUE(log().find("Carrier Dropped, returning to BBS.") != std::string::npos ||
              log().find("Aborted Port!") != std::string::npos)
      << log();
}

// With the caller on standard input and output, the end of standard input
// is the caller hanging up.
TEST_F(VisitTest, EndOfStandardInputIsAHangUp) {
  std::ofstream(root_ / "keys.txt") << "V";
  ASSERT_TRUE(door_.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, environment("stdio"), (root_ / "out.txt").string(),
                          (root_ / "keys.txt").string()));
  EXPECT_EQ(door_.wait_exit(), 0);
  EXPECT_TRUE(log().find("Aborted Port!") != std::string::npos ||
              log().find("Carrier Dropped, returning to BBS.") != std::string::npos)
      << log();
  EXPECT_NE(door_.output().find("Experience"), std::string::npos);
}

// The sysop's session goes away (SIGHUP) during a local visit on node 0:
// the run ends at its key wait through the fatal stop, and the exit chain
// still writes the drop file back.
TEST_F(VisitTest, SessionHangUpEndsALocalVisitThroughTheExitChain) {
  const fs::path fifo = root_ / "keys";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto env = environment("tcp:127.0.0.1:1");  // node 0 opens no port
  ASSERT_TRUE(door_.start(ZOLT_BINARY, {"/N0", "/PC:\\LORD"}, env, (root_ / "out.txt").string(), fifo.string()));
  int keys = -1;  // held open: the keyboard stays live until the hang-up
  for (int waited = 0; keys < 0 && waited < 10000; waited += 5) {
    keys = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (keys < 0) poll(nullptr, 0, 5);
  }
  ASSERT_GE(keys, 0);
  for (int waited = 0; log().find("entered ZOLT.") == std::string::npos && waited < 10000; waited += 5)
    poll(nullptr, 0, 5);
  fs::remove(root_ / "LORD" / "INFO.0");
  ASSERT_EQ(kill(door_.pid(), SIGHUP), 0);
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
  close(keys);
  EXPECT_NE(log().find("Keyboard Timeout!"), std::string::npos) << log();
  EXPECT_EQ(count(file("LORD/INFO.0"), "\r\n"), 14u);
}

}  // namespace
}  // namespace zolt
