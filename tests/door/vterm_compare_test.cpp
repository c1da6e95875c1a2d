// The local emulator against a real terminal emulator: the same byte
// streams, of the kind the door sends, must leave both screens alike.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "door/ansi_emulator.h"
#include "platform/text_screen.h"
#include "support/case_name.h"
#include "support/emulator_fixture.h"
#include "support/vterm_screen.h"

namespace zolt {
namespace {

using testing::VtermScreen;

const std::string CSI = "\x1b[";

// The ANSI forms the door's colour operations send.
const char* const kFgText[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};
// The index is a PC colour number, where 1 is blue and 4 is red. ANSI numbers these two the other
// way round, so entry 1 is 44 and entry 4 is 41.
const char* const kBgText[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

std::string background(int b) { return CSI + kBgText[b & 7] + "m"; }

// A foreground change: reset, bright and blink as needed, then the current
// background and the new foreground.
std::string foreground(int f, int current_bg) {
  // Bright and blink are only switched on below, so the reset is what takes off those of the
  // previous colour. It also drops the background, which is why the caller must pass the current
  // one. For example, foreground(0x8E, 5) sends 0, 1, 5, 45 and 33: 0x0E is above 7, bit 7 is set,
  // and 14 & 7 is 6.
  std::string s = CSI + "0m";
  if ((f & 0x7F) > 7) s += CSI + "1m";
  if (f & 0x80) s += CSI + "5m";
  return s + background(current_bg) + CSI + kFgText[f & 7] + "m";
}

// Takes the column first but sends the row first, as the sequence wants it: go(10, 5) gives
// "5;10H". Both count from 1.
std::string go(int col, int row) { return CSI + std::to_string(row) + ";" + std::to_string(col) + "H"; }

class VtermCompare : public testing::EmulatorTest {
 protected:
  // The one way bytes should reach the screens. A byte given to one emulator alone would put the
  // two out of step for the rest of the test.
  void send(const std::string& bytes) {
    // The cast keeps code page 437 bytes at 128-255 where char is signed.
    for (char c : bytes) emulator_put(static_cast<uint8_t>(c));
    vterm.feed(bytes);
  }

  VtermScreen vterm;
};

struct StreamCase {
  const char* name;
  std::string bytes;
};

class DoorStreams : public VtermCompare, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(DoorStreams, DrawLikeLibvterm) {
  send(GetParam().bytes);
  // An empty string means the screens are alike; otherwise the text tells where they differ. No
  // expected picture is written down, as libvterm's screen is the reference.
  EXPECT_EQ(testing::first_difference(screen, vterm), "");
}

// Draws one row per background: 16 steady and 16 blinking pairs of letters make 64 columns, so no
// row wraps.
std::string every_colour() {
  std::string s;
  for (int bg = 0; bg < 8; ++bg) {
    s += go(1, bg + 1);
    s += background(bg);
    for (int fg = 0; fg < 16; ++fg) s += foreground(fg, bg) + "Ab";
    for (int fg = 0; fg < 16; ++fg) s += foreground(fg | 0x80, bg) + "Cd";
  }
  return s + CSI + "0m";
}

// Lets the cases choose whether the screen scrolls: 10 lines fit on it, 40 do not.
std::string lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "Line " + std::to_string(i) + "\r\n";
  return s;
}

std::string box() {
  // Code page 437 double-line box.
  std::string s = go(30, 8) + "\xC9" + std::string(18, '\xCD') + "\xBB";
  // The 7 on 0 before the right edge takes the border out of the menu's blue.
  s += go(30, 9) + "\xBA" + foreground(14, 1) + background(1) + " \xB0\xB1\xB2\xDB Menu \xAE\xAF " + foreground(7, 0) +
       "  \xBA";
  s += go(30, 10) + "\xC8" + std::string(18, '\xCD') + "\xBC";
  return s;
}

// The cases with exactly 80 characters check when the wrap happens. If the cursor went to the next
// row as soon as column 80 was filled, the CR LF after it would skip a row and "next" would land
// one row too low.
INSTANTIATE_TEST_SUITE_P(
    Streams, DoorStreams,
    ::testing::Values(
        StreamCase{"plain_text", "Hello, caller."}, StreamCase{"every_colour_form_the_door_sends", every_colour()},
        StreamCase{"bright_red_on_current_background", background(1) + CSI + "1;31mBright" + CSI + "mGrey"},
        StreamCase{"background_changes", background(4) + "red" + background(2) + "green" + background(0) + "black"},
        StreamCase{"reset_to_grey_on_black", foreground(0x8E, 5) + background(5) + "x" + CSI + "0my" + CSI + "mz"},
        StreamCase{"blink", CSI + "5;33;41mBlink" + CSI + "0mSteady"},
        StreamCase{"cursor_positioning",
                   go(10, 5) + "A" + go(80, 1) + "B" + go(1, 25) + "C" + go(79, 25) + "D" + go(40, 12)},
        StreamCase{"zero_position_is_home", go(40, 12) + CSI + "0;0HX"},
        StreamCase{"relative_moves", go(40, 12) + CSI + "3A" + "u" + CSI + "5B" + "d" + CSI + "10C" + "r" + CSI +
                                         "20D" + "l" + CSI + "A" + CSI + "D" + "x"},
        StreamCase{"moves_that_end_at_an_edge", go(40, 3) + CSI + "2A" + "t" + go(75, 12) + CSI + "5C" + "r" +
                                                    go(3, 12) + CSI + "2D" + "l" + go(5, 20) + CSI + "5B" + "b"},
        StreamCase{"clear_screen_then_home", lines(10) + background(1) + CSI + "2J" + CSI + "HTop"},
        StreamCase{"clear_screen_at_home", lines(30) + CSI + "H" + CSI + "2JTop"},
        StreamCase{"clear_to_end_of_line", go(1, 3) + "0123456789abcdef" + go(5, 3) + CSI + "0K" + go(1, 4) + "xyz" +
                                               background(6) + go(2, 4) + CSI + "0K"},
        StreamCase{"clear_rows",
                   lines(8) + go(3, 2) + CSI + "0K" + go(3, 3) + CSI + "0K" + go(3, 4) + CSI + "0K" + go(1, 1)},
        StreamCase{"erase_below_and_above", lines(20) + go(5, 5) + CSI + "1J" + go(5, 15) + background(2) + CSI + "0J"},
        StreamCase{"erase_line", lines(5) + go(10, 2) + CSI + "2K" + go(10, 3) + CSI + "1K"},
        StreamCase{"centred_text", go(35, 12) + "Hello World" + go(40 - 13 / 2, 13) + "ZOLT IGM hub!"},
        StreamCase{"cr_lf_line_breaks", "first\r\nsecond\r\n\r\nfourth\r\n"},
        StreamCase{"line_of_eighty_then_cr_lf", std::string(80, '=') + "\r\nnext"},
        StreamCase{"line_of_eighty_on_the_last_row", go(1, 25) + std::string(80, '-') + "\r\nafter"},
        StreamCase{"eighty_one_wraps", std::string(81, '*') + "!"},
        StreamCase{"long_text_wraps_over_lines", std::string(250, 'w')},
        StreamCase{"scrolling_at_the_bottom", lines(40)},
        StreamCase{"scrolling_keeps_colours_above", foreground(10, 0) + lines(24) + foreground(12, 0) + lines(6)},
        StreamCase{"backspace", "abc\b\bX" + go(1, 2) + "\bY"}, StreamCase{"code_page_437", box()},
        StreamCase{"modes_are_ignored", CSI + "?7h" + CSI + "=1lx"}),
    testing::CaseName());

// Streams made the way the door writes a screen: colour changes, cursor
// positioning, text, clear to end of line, line breaks.
class GeneratedStreams : public VtermCompare, public ::testing::WithParamInterface<unsigned> {};

TEST_P(GeneratedStreams, DrawLikeLibvterm) {
  // The seed fixes the whole stream, so a failing step can be repeated. The standard defines the
  // output of mt19937, and a plain remainder keeps the picks the same with any library.
  std::mt19937 rng(GetParam());
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Follows the background last sent. foreground needs it after its reset, and the scroll checks
  // below depend on it.
  int bg = 0;
  for (int step = 0; step < 3000; ++step) {
    std::string bytes;
    // Values 5 and 6 both fall to the default, so text is drawn twice as often as any other step.
    switch (pick(7)) {
      case 0:
        bytes = foreground(pick(16) | (pick(4) == 0 ? 0x80 : 0), bg);
        break;
      case 1:
        bg = pick(8);
        bytes = background(bg);
        break;
      case 2:
        bytes = go(1 + pick(80), 1 + pick(24));
        break;
      case 3:
        bytes = CSI + "0K";
        break;
      case 4:
        // A line break below row 24, or one with a black background: a
        // scroll brings in a black line locally and a coloured one on
        // terminals that erase in the current colour.
        if (screen.where_y() < 24 || bg == 0) bytes = "\r\n";
        // When the break is not allowed, bytes stays empty and the step sends nothing.
        break;
      default:
        // Text can wrap and scroll just as a line break can, so on a coloured background the
        // cursor is first sent up to rows 1-23. At most 30 characters follow, which wrap once at
        // most, so text begun on row 23 ends on row 24.
        if (screen.where_y() >= 24 && bg != 0) {
          bytes = go(1 + pick(80), 1 + pick(23));
          break;
        }
        // One character in five comes from 0x80-0xFE, the others from 0x20-0x7E, so no control
        // byte gets into the text.
        for (int n = 1 + pick(30); n > 0; --n)
          bytes += static_cast<char>(pick(5) == 0 ? 0x80 + pick(127) : 0x20 + pick(95));
        break;
    }
    send(bytes);
    std::string diff = testing::first_difference(screen, vterm);
    // Stops at the first difference, since later steps would mostly repeat it.
    ASSERT_EQ(diff, "") << "after step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedStreams, ::testing::Values(1u, 2u, 3u, 2024u), testing::CaseName());

}  // namespace
}  // namespace zolt
