// A player's visit on the kinds of terminal callers use today, each against
// the sysop's screen: the program runs as a BBS runs it, its local console
// drawn in a real terminal (a tmux pane of 80 x 25), and the caller dials
// in over loopback TCP with its screen in libvterm, as a VT100/xterm-type
// terminal that leaves the cursor where it is on a clear or as an ANSI-BBS
// one that homes it, of 24 or 25 rows, on raw code page 437 or ,utf8. The
// banner, the main menu, the stats screen, the information menu and a paged
// file must show on the caller's rows as on the sysop's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/tmux_pane.h"
#include "support/visit_caller.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::CallerTerminal;
using testing::TmuxPane;
using testing::VisitCaller;

struct TerminalCase {
  const char* name;
  CallerTerminal terminal;
  bool utf8;
};

// The sysop's window: rows 1-24 above the status line.
constexpr int kWindowRows = 24;

// The bulletin that the information menu's second choice shows: a clear,
// then more lines than two screens hold, in colour.
std::string long_bulletin() {
  std::string text = "\x1b[2J";
  for (int i = 1; i <= 60; ++i) {
    std::string n = std::to_string(i);
    text +=
        "\x1b[1;3" + std::to_string(1 + i % 7) + "mBulletin line " + std::string(2 - n.size(), '0') + n + "\x1b[0m\r\n";
  }
  return text;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class CallerTerminalsTest : public ::testing::TestWithParam<TerminalCase> {
 protected:
  void SetUp() override {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed (scripts/deps installs it)";
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    tag_ = "zolt-terminals-" + std::to_string(getpid()) + "-" + name;
    root_ = fs::temp_directory_path() / tag_;
    fs::remove_all(root_);
    ASSERT_EQ(sample::make_sample_board(root_.string()), "");
    std::ofstream(root_ / "ZOLT" / "ZOLTLOG1.ANS", std::ios::binary) << long_bulletin();
    sysop_ = std::make_unique<TmuxPane>(tag_);
    caller_ = std::make_unique<VisitCaller>(false, GetParam().utf8, GetParam().terminal);
  }
  void TearDown() override {
    caller_.reset();
    sysop_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  // The door on node 1 with its sysop's screen in the pane, dialling out
  // to the caller's listener (a port held from the start, so no other test
  // can take it in between).
  void start_call() {
    int port = 0;
    const int listener = testing::listen_loopback(port);
    ASSERT_GE(listener, 0);
    std::string com1 = "connect:127.0.0.1:" + std::to_string(port) + (GetParam().utf8 ? ",utf8" : "");
    std::string script;
    for (const auto& [key, value] : testing::board_environment(root_, com1))
      if (key != "ZOLT_CONSOLE") script += "export " + key + "=" + quoted(value) + "\n";
    script += "export ZOLT_CONSOLE=tty\n";
    script += quoted(ZOLT_BINARY) + " /N1 '/PC:\\LORD' > " + quoted((root_ / "out.txt").string()) + " 2>&1\n";
    script += "echo $? > " + quoted((root_ / "exit.txt").string()) + "\n";
    std::ofstream(root_ / "run.sh") << script;
    const bool started = sysop_->start(80, 25, "sh " + quoted((root_ / "run.sh").string()));
    if (started) caller_->line().adopt(testing::accept_within(listener, 30000));
    close(listener);
    ASSERT_TRUE(started);
    ASSERT_TRUE(caller_->line().open()) << testing::read_file(root_ / "out.txt");
  }

  // The exit code the program ended with, or -1 when it has not ended
  // within `limit_ms`.
  int exit_code(int limit_ms = 30000) {
    const fs::path file = root_ / "exit.txt";
    if (!sysop_->wait_until([&] { return testing::read_file(file).find('\n') != std::string::npos; }, limit_ms))
      return -1;
    return std::stoi(testing::read_file(file));
  }

  // Empty when the caller's rows show the sysop's window rows, moved down by
  // `offset` rows (a taller caller's screen that has scrolled less), and
  // the cursors agree; otherwise the first difference. The sysop's screen
  // is drawn a little after the caller's bytes go out, so it is polled.
  std::string differs_from_sysop(int offset) {
    std::string difference;
    sysop_->wait_until([&] {
      difference = first_difference(offset);
      return difference.empty();
    });
    return difference;
  }

  std::string first_difference(int offset) {
    const std::vector<std::string> local = sysop_->rows();
    const testing::VtermScreen& seen = caller_->screen();
    for (int row = 1; row <= kWindowRows; ++row) {
      const int caller_row = row + offset;
      if (caller_row < 1 || caller_row > seen.rows()) continue;
      if (seen.row_utf8(caller_row) != local[static_cast<size_t>(row - 1)])
        return "sysop row " + std::to_string(row) + " \"" + local[static_cast<size_t>(row - 1)] + "\", caller row " +
               std::to_string(caller_row) + " \"" + seen.row_utf8(caller_row) + "\"\n" + seen.utf8_text();
    }
    int col = 0, row = 0;
    if (!sysop_->cursor(col, row)) return "no cursor from tmux";
    if (col != seen.cursor_col() || row + offset != seen.cursor_row())
      return "cursor: sysop column " + std::to_string(col) + ", row " + std::to_string(row) + "; caller column " +
             std::to_string(seen.cursor_col()) + ", row " + std::to_string(seen.cursor_row());
    return "";
  }

  bool caller_sees(const std::string& text) { return caller_->wait_for(text, 30000); }
  void press(const std::string& keys) { ASSERT_TRUE(caller_->send(keys)); }

  std::string tag_;
  fs::path root_;
  std::unique_ptr<TmuxPane> sysop_;
  std::unique_ptr<VisitCaller> caller_;
};

TEST_P(CallerTerminalsTest, ScreensShowAsOnTheSysopsScreen) {
  const int rows = GetParam().terminal.rows;
  start_call();

  ASSERT_TRUE(caller_sees("Where would you like to go")) << caller_->screen().utf8_text();
  // The banner, as the screen held it when the next screen cleared it: the
  // box from row 1, centred.
  std::string rule;
  for (int i = 0; i < 33; ++i) rule += "─";
  const std::string top = std::string(22, ' ') + "┌" + rule + "┐\n";
  bool banner_seen = false;
  for (const std::string& page : caller_->pages()) banner_seen = banner_seen || page.rfind(top, 0) == 0;
  EXPECT_TRUE(banner_seen) << caller_->pages().size() << " screens before clears";
  EXPECT_EQ(differs_from_sysop(0), "") << "main menu";
  EXPECT_NE(caller_->screen().row_utf8(2).find("ZOLT 4.0, Many Other Places..."), std::string::npos)
      << caller_->screen().utf8_text();

  press("V");
  ASSERT_TRUE(caller_sees("<PAUSE>")) << caller_->screen().utf8_text();
  EXPECT_EQ(differs_from_sysop(0), "") << "stats screen";
  EXPECT_NE(caller_->screen().utf8_text().find("Barak's LORD Stats"), std::string::npos);
  press(" ");
  ASSERT_TRUE(caller_sees("Where would you like to go")) << caller_->screen().utf8_text();
  EXPECT_EQ(differs_from_sysop(0), "") << "main menu, second page";

  press("I");
  ASSERT_TRUE(caller_sees("What would you like to do")) << caller_->screen().utf8_text();
  EXPECT_EQ(differs_from_sysop(0), "") << "information menu";

  press("2");
  ASSERT_TRUE(caller_sees("MORE")) << caller_->screen().utf8_text();
  EXPECT_EQ(caller_->screen().row_utf8(1), "Bulletin line 01");
  EXPECT_EQ(differs_from_sysop(0), "") << "paged file, first screen";
  press("Y");
  ASSERT_TRUE(caller_sees("Bulletin line 46")) << caller_->screen().utf8_text();
  ASSERT_TRUE(caller_sees("MORE")) << caller_->screen().utf8_text();
  // Past the first screen the sysop's window has scrolled; a 25-row caller
  // has one row more at its top.
  EXPECT_EQ(differs_from_sysop(rows - kWindowRows), "") << "paged file, second screen";
  press("N");
  ASSERT_TRUE(caller_sees("<PAUSE>")) << caller_->screen().utf8_text();
  press(" ");
  ASSERT_TRUE(caller_sees("What would you like to do")) << caller_->screen().utf8_text();
  EXPECT_EQ(differs_from_sysop(0), "") << "information menu again";
  press("R");
  ASSERT_TRUE(caller_sees("Where would you like to go")) << caller_->screen().utf8_text();
  press("Q");
  EXPECT_EQ(exit_code(), 0) << testing::read_file(root_ / "out.txt");
  EXPECT_NE(testing::read_file(root_ / "ZOLT" / "ZOLT.LOG").find("Barak exited ZOLT and returned to LORD."),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terminals, CallerTerminalsTest,
                         ::testing::Values(TerminalCase{"Vt100_24_Cp437", {24, false}, false},
                                           TerminalCase{"Vt100_25_Cp437", {25, false}, false},
                                           TerminalCase{"Vt100_24_Utf8", {24, false}, true},
                                           TerminalCase{"Vt100_25_Utf8", {25, false}, true},
                                           TerminalCase{"AnsiBbs_24_Cp437", {24, true}, false},
                                           TerminalCase{"AnsiBbs_25_Cp437", {25, true}, false},
                                           TerminalCase{"AnsiBbs_24_Utf8", {24, true}, true},
                                           TerminalCase{"AnsiBbs_25_Utf8", {25, true}, true}),
                         testing::CaseName());

}  // namespace
}  // namespace zolt
