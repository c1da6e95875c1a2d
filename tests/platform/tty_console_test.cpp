#include "platform/console/tty_console.h"
#include "support/case_name.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace zolt {
namespace {

// A pseudo-terminal of 80 x 25 standing for the sysop's terminal. What the
// front end draws is read from the master side; a marker written to the
// slave after the drawing tells where the drawing ends, since the pty hands
// bytes on in order.
class TtyConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_name_ = ptsname(master_);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &ws);
    marker_fd_ = open(slave_name_.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(marker_fd_, 0);
  }
  void TearDown() override {
    tty_.reset();
    if (marker_fd_ >= 0) close(marker_fd_);
    if (master_ >= 0) close(master_);
  }
  void open_console(const std::string& term = "xterm-256color") {
    TtyOptions options;
    options.term = term;
    options.device = slave_name_;
    options.stdout_lines = false;
    tty_ = TtyConsole::open(options);
    ASSERT_NE(tty_, nullptr);
    drawn();  // the start-up sequences
  }
  // Everything the terminal received since the last call.
  std::string drawn() {
    static const std::string kMarker = "<<end of drawing>>";
    // The drawing goes through the console's pump; the marker must follow it.
    if (tty_ && tty_->wait_handle() >= 0) {
      EXPECT_TRUE(tty_->wait_output_taken(5000));
    }
    EXPECT_EQ(write(marker_fd_, kMarker.data(), kMarker.size()), static_cast<ssize_t>(kMarker.size()));
    std::string got;
    char buf[4096];
    while (got.find(kMarker) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    size_t at = got.find(kMarker);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? got : got.substr(0, at);
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{tty_->wait_handle(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
  }
  std::vector<int> keys() {
    std::vector<int> got;
    while (tty_->key_pressed()) got.push_back(tty_->read_key());
    return got;
  }
  void write_text(std::string_view text, uint8_t attr = 7) {
    screen_.set_text_attr(attr);
    for (char c : text) screen_.write_byte(static_cast<uint8_t>(c));
  }

  int master_ = -1;
  int marker_fd_ = -1;
  std::string slave_name_;
  std::unique_ptr<TtyConsole> tty_;
  TextScreen screen_;
};

TEST_F(TtyConsoleTest, RefusesUnusableTerminals) {
  TtyOptions options;
  options.device = slave_name_;
  options.term = "dumb";
  EXPECT_EQ(TtyConsole::open(options), nullptr);
  options.term = "no-such-terminal-type";
  EXPECT_EQ(TtyConsole::open(options), nullptr);
  options.term = "xterm";
  options.device = "/dev/null";  // opens, but is no terminal
  EXPECT_EQ(TtyConsole::open(options), nullptr);
  options.term = "xterm";
  options.device = "/nonexistent/tty";
  EXPECT_EQ(TtyConsole::open(options), nullptr);
}

TEST_F(TtyConsoleTest, DrawsGlyphsAsUtf8AndOnlyOnAChange) {
  open_console();
  write_text("Hi\xC4x\x01");
  tty_->present(screen_, true);
  EXPECT_NE(drawn().find("Hi\u2500x\u263A"), std::string::npos);
  tty_->present(screen_, true);
  EXPECT_EQ(drawn(), "");
  write_text("\xDB");
  tty_->present(screen_, true);
  EXPECT_NE(drawn().find("\u2588"), std::string::npos);
}

TEST_F(TtyConsoleTest, EightColourTerminalShowsBrightAsBold) {
  open_console("xterm");
  write_text("Z", 0x1E);
  tty_->present(screen_, true);
  std::string out = drawn();
  for (std::string seq : {"\x1b[0;1m", "\x1b[33m", "\x1b[44m"})
    EXPECT_NE(out.find(seq), std::string::npos) << "missing " << seq.substr(1);
}

struct ColourCase {
  const char* name;
  uint8_t attr;
  std::vector<std::string> sequences;
};

class TtyConsoleColours : public TtyConsoleTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(TtyConsoleColours, UsesThePcColours) {
  open_console();
  write_text("Z", GetParam().attr);
  tty_->present(screen_, true);
  std::string out = drawn();
  for (const std::string& seq : GetParam().sequences)
    EXPECT_NE(out.find(seq), std::string::npos) << "missing " << seq.substr(1);
}

// xterm-256color: colours 0-7 as 3x/4x, bright foregrounds as 9x, blink
// through its sgr string.
INSTANTIATE_TEST_SUITE_P(
    Cases, TtyConsoleColours,
    ::testing::Values(ColourCase{"YellowOnBlue", 0x1E, {"\x1b[93m", "\x1b[44m"}},
                      ColourCase{"RedOnCyan", 0x34, {"\x1b[31m", "\x1b[46m"}},
                      ColourCase{"BrownOnBlack", 0x06, {"\x1b[33m"}},
                      ColourCase{"BlinkingWhiteOnRed", 0xCF, {"\x1b[0;5m", "\x1b[97m", "\x1b[41m"}}),
    testing::CaseName());

TEST_F(TtyConsoleTest, HidesAndShowsTheCursor) {
  open_console();
  write_text("a");
  tty_->present(screen_, true);
  drawn();
  screen_.set_cursor_shape(kHiddenCursorShape);
  tty_->present(screen_, true);
  EXPECT_NE(drawn().find("\x1b[?25l"), std::string::npos);
  screen_.set_cursor_shape(kDefaultCursorShape);
  tty_->present(screen_, true);
  EXPECT_NE(drawn().find("\x1b[?25h"), std::string::npos);
}

TEST_F(TtyConsoleTest, PutsTheCursorWhereTheScreenHasIt) {
  open_console();
  write_text("abc");
  screen_.set_cursor_abs(10, 5);
  tty_->present(screen_, true);
  // Cursor addressing is 1-based row;column.
  EXPECT_NE(drawn().find("\x1b[5;10H"), std::string::npos);
}

struct TtyKeyCase {
  const char* name;
  std::string typed;
  std::vector<int> keys;
};

class TtyConsoleKeys : public TtyConsoleTest, public ::testing::WithParamInterface<TtyKeyCase> {};

TEST_P(TtyConsoleKeys, DecodesIntoDosKeys) {
  open_console();
  type(GetParam().typed);
  EXPECT_EQ(keys(), GetParam().keys);
}

// The sequences xterm sends (its terminfo entry).
INSTANTIATE_TEST_SUITE_P(Cases, TtyConsoleKeys,
                         ::testing::Values(TtyKeyCase{"F1", "\x1bOP", {0, 59}}, TtyKeyCase{"F5", "\x1b[15~", {0, 63}},
                                           TtyKeyCase{"F10", "\x1b[21~", {0, 68}}, TtyKeyCase{"Up", "\x1bOA", {0, 72}},
                                           TtyKeyCase{"Left", "\x1bOD", {0, 75}}, TtyKeyCase{"Home", "\x1bOH", {0, 71}},
                                           TtyKeyCase{"PgDn", "\x1b[6~", {0, 81}},
                                           TtyKeyCase{"Ins", "\x1b[2~", {0, 82}}, TtyKeyCase{"Del", "\x1b[3~", {0, 83}},
                                           TtyKeyCase{"Enter", "\r", {13}}, TtyKeyCase{"Backspace", "\x7f", {8}},
                                           TtyKeyCase{"Escape", "\x1b", {27}}, TtyKeyCase{"Letters", "hi", {'h', 'i'}},
                                           TtyKeyCase{"LatinLetter", "\u00e9", {0x82}},
                                           TtyKeyCase{"KeysInARow", "a\x1bOPb", {'a', 0, 59, 'b'}}),
                         testing::CaseName());

// A terminal that takes nothing (its reader reads nothing, as when it is
// stopped with Ctrl-S): drawing never waits for it. What it did not take is
// dropped and counted, and once it reads again the next present draws the
// whole screen afresh, cancelling first any sequence cut short.
TEST_F(TtyConsoleTest, ATerminalThatTakesNothingNeverHoldsTheDrawing) {
  open_console();
  // Each screen differs from the last in every cell and colour: far more
  // than the pty and the console's buffer hold together.
  for (int i = 0; i < 600; ++i) {
    screen_.set_cursor_abs(1, 1);
    write_text(std::string(size_t{80} * 24, static_cast<char>('A' + i % 26)), static_cast<uint8_t>(1 + i % 126));
    tty_->present(screen_, true);
  }
  EXPECT_GT(tty_->dropped_output(), 0u);
  screen_.set_cursor_abs(1, 1);
  write_text("The last screen");
  tty_->present(screen_, true);

  // The terminal reads again: what it took before the loss, then the
  // screen in full.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  char buf[65536];
  while (read(master_, buf, sizeof buf) > 0) {
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) & ~O_NONBLOCK);
  ASSERT_TRUE(tty_->wait_output_taken(10000));
  tty_->present(screen_, false);
  const std::string again = drawn();
  EXPECT_EQ(again.substr(0, 1), "\x18");
  // The keypad's mode again (xterm's smkx), xterm's clear, then the text.
  EXPECT_NE(again.find("\x1b[?1h\x1b="), std::string::npos) << ::testing::PrintToString(again);
  const size_t clear = again.find("\x1b[H\x1b[2J");
  EXPECT_NE(clear, std::string::npos);
  const size_t text = again.find("The last screen", clear);
  EXPECT_NE(text, std::string::npos);
  EXPECT_NE(again.find("BBBBBBBBBB", text), std::string::npos) << ::testing::PrintToString(again);
  // Nothing is drawn twice once the terminal keeps up.
  tty_->present(screen_, true);
  EXPECT_EQ(drawn(), "");
}

TEST_F(TtyConsoleTest, FinishLeavesCursesAndPrintsTheTextRows) {
  open_console();
  write_text("Usage:\r\n  ZOLT \xB3 hub");
  tty_->present(screen_, true);
  drawn();
  tty_->finish(screen_, true);
  // The pty turns LF into CR LF on the way out.
  EXPECT_NE(drawn().find("Usage:\r\n  ZOLT \u2502 hub\r\n"), std::string::npos);
  EXPECT_EQ(tty_->wait_handle(), -1);
  EXPECT_FALSE(tty_->key_pressed());
}

TEST_F(TtyConsoleTest, FinishWithoutTextPrintsNoRows) {
  open_console();
  write_text("secret");
  tty_->present(screen_, true);
  drawn();
  tty_->finish(screen_, false);
  EXPECT_EQ(drawn().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace zolt
