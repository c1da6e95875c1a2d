// A player's visit through Debian's telnet client, as a new user would make
// it: the client runs in a tmux pane (an xterm-type terminal that does not
// home the cursor on a clear) and dials the door's ,telnet listener; keys
// go in as the terminal sends them for PgDn, Home, F1, Insert, Delete,
// End, Shift-Tab and modified arrows, pressed at the main menu. None of
// them may launch a place or act as another key: the menu stays, and the
// next key typed is the one that acts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/tcp_test_peer.h"
#include "support/tmux_pane.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;
using testing::TmuxPane;

struct TelnetCase {
  const char* name;
  const char* options;  // after ",telnet"
};

// Whether something listens on 127.0.0.1:`port` (the door's listener is
// up), from the kernel's table of TCP sockets.
bool listening(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  char want[16];
  snprintf(want, sizeof want, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == want && state == "0A") return true;
  }
  return false;
}

// The keys pressed at the main menu, by tmux's names: editing and paging
// keys, function keys, Shift-Tab, and cursor keys with modifiers.
const std::vector<std::string> kMenuKeys = {"NPage", "PPage", "Home", "End",  "F1",     "F5",     "F12",
                                            "IC",    "DC",    "BTab", "C-Up", "S-Down", "M-Left", "C-NPage"};

class TelnetClientTest : public ::testing::TestWithParam<TelnetCase> {
 protected:
  void SetUp() override {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed (scripts/deps installs it)";
    if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "telnet is not installed (scripts/deps installs it)";
    tag_ = "zolt-telnet-" + std::to_string(getpid()) + "-" + GetParam().name;
    root_ = fs::temp_directory_path() / tag_;
    fs::remove_all(root_);
    ASSERT_EQ(sample::make_sample_board(root_.string()), "");
    caller_ = std::make_unique<TmuxPane>(tag_);
  }
  void TearDown() override {
    caller_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::string log() const { return testing::read_file(root_ / "ZOLT" / "ZOLT.LOG"); }

  std::string tag_;
  fs::path root_;
  DoorProcess door_;
  std::unique_ptr<TmuxPane> caller_;
};

TEST_P(TelnetClientTest, KeysAtTheMainMenuLaunchNothing) {
  const int port = testing::free_tcp_port();
  ASSERT_GT(port, 0);
  const std::string com1 = "tcp:127.0.0.1:" + std::to_string(port) + ",telnet" + GetParam().options;
  ASSERT_TRUE(door_.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, testing::board_environment(root_, com1),
                          (root_ / "out.txt").string()));
  ASSERT_TRUE(caller_->wait_until([&] { return listening(port); })) << door_.output();
  ASSERT_TRUE(caller_->start(80, 25, "telnet 127.0.0.1 " + std::to_string(port)));

  ASSERT_TRUE(caller_->wait_for("Where would you like to go")) << caller_->text();
  const std::vector<std::string> menu = caller_->rows();
  // Homed by the clear on a terminal that does not home by itself.
  EXPECT_NE(menu[1].find("ZOLT 4.0, Many Other Places..."), std::string::npos) << caller_->text();
  EXPECT_NE(caller_->text().find("<1 - 9>"), std::string::npos) << caller_->text();

  for (const std::string& key : kMenuKeys) ASSERT_TRUE(caller_->send_key(key)) << key;
  // The next key acts: the stats screen, from the top of the screen.
  ASSERT_TRUE(caller_->send_text("V"));
  ASSERT_TRUE(caller_->wait_for("<PAUSE>")) << caller_->text();
  const std::vector<std::string> stats = caller_->rows();
  EXPECT_NE(caller_->text().find("Barak's LORD Stats"), std::string::npos) << caller_->text();
  EXPECT_FALSE(stats[0].empty() && stats[1].empty() && stats[2].empty() && stats[3].empty()) << caller_->text();
  EXPECT_FALSE(fs::exists(root_ / "LORD" / "ZT1.BAT")) << "a place was launched";
  EXPECT_EQ(log().find("left ZOLT"), std::string::npos) << log();

  // Back to the menu's second page after the stats, another full page of
  // nine: had a key acted as M (More Places) before, this would be the
  // last page, of one place.
  ASSERT_TRUE(caller_->send_text(" "));
  ASSERT_TRUE(caller_->wait_for("Where would you like to go")) << caller_->text();
  EXPECT_NE(caller_->text().find("<1 - 9>"), std::string::npos) << caller_->text();
  EXPECT_NE(caller_->rows()[3], menu[3]) << caller_->text();  // its first place
  // The Right arrow (here with Ctrl) is More Places: the last page, of one.
  ASSERT_TRUE(caller_->send_key("C-Right"));
  ASSERT_TRUE(caller_->wait_for("<1 - 1>")) << caller_->text();
  ASSERT_TRUE(caller_->send_text("Q"));
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
  EXPECT_FALSE(fs::exists(root_ / "LORD" / "ZT1.BAT"));
  EXPECT_NE(log().find("Barak exited ZOLT and returned to LORD."), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Telnet, TelnetClientTest,
                         ::testing::Values(TelnetCase{"Cp437", ""}, TelnetCase{"Utf8", ",utf8"}), testing::CaseName());

}  // namespace
}  // namespace zolt
