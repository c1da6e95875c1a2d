/*
 * Feeds byte strings to the ANSI emulator and checks the cells, cursor, colour, bells and cursor
 * reports that come out. The emulator is one process-wide machine: it draws on the screen last
 * attached, calls the hooks in emulator_hooks() and keeps an open escape sequence between calls,
 * so a run that must start clean attaches its screen and resets first. Tables cover single
 * sequences; further tests cover hooks, split sequences, random and stored input held inside a
 * window, and emulator_put_bytes() against the byte-by-byte path.
 */
#include "door/ansi_emulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/text_screen.h"
#include "support/case_name.h"
#include "support/emulator_fixture.h"

namespace zolt {
namespace {

// The escape byte has a string of its own because a hex escape takes in the hexadecimal digits
// after it: "\x1bA" would be one character, too large for a char.
const std::string E = "\x1b";
const std::string CSI = "\x1b[";

void feed(const std::string& bytes) {
  for (char c : bytes) emulator_put(static_cast<uint8_t>(c));
}

// A fresh screen attached to a freshly reset emulator with default hooks.
class EmulatorFixture : public testing::EmulatorTest {
 protected:
  void fill(Cell c) {
    for (int r = 1; r <= kScreenRows; ++r)
      for (int col = 1; col <= kScreenCols; ++col) screen.put(col, r, c);
  }
};

// ---------------------------------------------------------------------------
// Table: input bytes -> cells and cursor.

struct Window {
  // Edges are 1-based, absolute and inclusive; the defaults are the whole screen.
  int left = 1, top = 1, right = kScreenCols, bottom = kScreenRows;
};

struct Expect {
  int col, row;  // absolute
  uint8_t ch;
  uint8_t attr;
};

// Differs from a default erased cell, a blank in 0x07, in both character and colour, so a cell
// that was left alone cannot be mistaken for one that was cleared.
const Cell kFill{'#', 0x1E};

// Cells are given in screen columns and rows, but x and y count from the window's corner. Table
// rows are filled by position, so one that sets the window must also write attr and filled before
// it.
struct EmulatorCase {
  const char* name;
  std::string input;
  std::vector<Expect> cells;
  int x, y;             // cursor, relative to the window
  uint8_t attr = 7;     // text attribute afterwards
  bool filled = false;  // screen pre-filled with kFill
  Window window = {};
};

class EmulatorTable : public EmulatorFixture, public ::testing::WithParamInterface<EmulatorCase> {};

TEST_P(EmulatorTable, DrawsAndMoves) {
  const EmulatorCase& c = GetParam();
  // Filling comes before the window is set, so the marker also covers the cells outside it and a
  // stray write there shows.
  if (c.filled) fill(kFill);
  screen.set_window(c.window.left, c.window.top, c.window.right, c.window.bottom);
  feed(c.input);
  for (const Expect& e : c.cells) {
    const Cell& got = screen.at(e.col, e.row);
    EXPECT_EQ(got.ch, e.ch) << "character at column " << e.col << ", row " << e.row;
    EXPECT_EQ(got.attr, e.attr) << "attribute at column " << e.col << ", row " << e.row;
  }
  EXPECT_EQ(screen.where_x(), c.x) << "cursor column";
  EXPECT_EQ(screen.where_y(), c.y) << "cursor row";
  EXPECT_EQ(screen.text_attr(), c.attr) << "text attribute";
}

// 40 columns by 10 rows. Position 1,1 inside it is column 11, row 6 of the screen, so column 41 or
// row 11 is already outside although the screen has room for it.
const Window kInner{11, 6, 50, 15};

// Moves treat the edges differently. Up and left stop at row or column 1, but a down, right or
// absolute move that would end outside is dropped whole: from column 75, 5C reaches 80 and 6C
// leaves the cursor at 75. A missing or zero count or target becomes 1. A number keeps five
// digits, so 12345 is a row far outside. A second separator in a row adds no parameter, and '?'
// and '=' are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cursor, EmulatorTable,
    ::testing::Values(
        EmulatorCase{"row_and_column", CSI + "5;10H", {}, 10, 5}, EmulatorCase{"f_like_h", CSI + "3;4f", {}, 4, 3},
        EmulatorCase{"home_without_parameters", CSI + "5;10H" + CSI + "H", {}, 1, 1},
        EmulatorCase{"zero_targets_become_one", CSI + "9;9H" + CSI + "0;0H", {}, 1, 1},
        EmulatorCase{"row_only", CSI + "9;9H" + CSI + "7H", {}, 1, 7},
        EmulatorCase{"empty_first_parameter", CSI + "9;9H" + CSI + ";5H", {}, 5, 1},
        EmulatorCase{"double_separator_ignored", CSI + "5;;10H", {}, 10, 5},
        EmulatorCase{"ignored_private_marks", CSI + "?5;=10H", {}, 10, 5},
        EmulatorCase{"column_outside_leaves_cursor", CSI + "3;3H" + CSI + "5;81H", {}, 3, 3},
        EmulatorCase{"row_outside_leaves_cursor", CSI + "3;3H" + CSI + "26;1H", {}, 3, 3},
        EmulatorCase{"last_cell", CSI + "25;80H", {}, 80, 25},
        // "00000" is kept, the sixth digit dropped: both targets are 0 -> 1.
        EmulatorCase{"sixth_digit_dropped", CSI + "9;9H" + CSI + "000007;000003H", {}, 1, 1},
        EmulatorCase{"five_digit_row_outside", CSI + "4;4H" + CSI + "12345H", {}, 4, 4},
        EmulatorCase{"up", CSI + "10;10H" + CSI + "3A", {}, 10, 7},
        EmulatorCase{"up_default_and_zero_are_one", CSI + "10;10H" + CSI + "A" + CSI + "0A", {}, 10, 8},
        EmulatorCase{"up_past_top_stops_at_row_one", CSI + "10;10H" + CSI + "99A", {}, 10, 1},
        EmulatorCase{"down", CSI + "10;10H" + CSI + "4B", {}, 10, 14},
        EmulatorCase{"down_past_bottom_leaves_cursor", CSI + "10;10H" + CSI + "99B", {}, 10, 10},
        EmulatorCase{"down_at_bottom_leaves_cursor", CSI + "25;1H" + CSI + "B", {}, 1, 25},
        EmulatorCase{"right_to_last_column", CSI + "10;75H" + CSI + "5C", {}, 80, 10},
        EmulatorCase{"right_past_edge_leaves_cursor", CSI + "10;75H" + CSI + "6C", {}, 75, 10},
        EmulatorCase{"left_past_edge_stops_at_column_one", CSI + "10;3H" + CSI + "5D", {}, 1, 10},
        EmulatorCase{"left_zero_is_one", CSI + "10;3H" + CSI + "0D", {}, 2, 10},
        EmulatorCase{"save_and_restore", CSI + "5;10H" + CSI + "s" + CSI + "20;30H" + CSI + "u", {}, 10, 5},
        EmulatorCase{"restore_without_save_is_home", CSI + "20;30H" + CSI + "u", {}, 1, 1},
        EmulatorCase{"modes_do_nothing", CSI + "4;4H" + CSI + "?7h" + CSI + "=1l", {{1, 1, ' ', 7}}, 4, 4},
        EmulatorCase{"in_window_relative", CSI + "5;10H", {}, 10, 5, 7, false, kInner},
        EmulatorCase{"in_window_outside_column", CSI + "5;10H" + CSI + "5;41H", {}, 10, 5, 7, false, kInner},
        EmulatorCase{"in_window_outside_row", CSI + "5;10H" + CSI + "11;1H", {}, 10, 5, 7, false, kInner},
        EmulatorCase{"in_window_text", CSI + "2;3HAB", {{13, 7, 'A', 7}, {14, 7, 'B', 7}}, 5, 2, 7, false, kInner}),
    testing::CaseName());

// Without a parameter K erases the whole line, not just to its end, and J clears like 2J and homes
// the cursor. With 0 or 1 both erase from or up to the cursor, that cell included, and do not move
// it. Blanks take the current colour, except under reverse, where the two halves of the attribute
// are swapped back: text in 0x78 erases in 0x87, so the bright bit turns into the blink bit. In
// kInner, cursor 5,3 is screen cell 15,8.
INSTANTIATE_TEST_SUITE_P(
    Erase, EmulatorTable,
    ::testing::Values(
        EmulatorCase{"k_default_whole_line",
                     CSI + "3;5H" + CSI + "K",
                     {{1, 3, ' ', 7}, {5, 3, ' ', 7}, {80, 3, ' ', 7}, {1, 2, '#', 0x1E}, {1, 4, '#', 0x1E}},
                     5,
                     3,
                     7,
                     true},
        EmulatorCase{"k0_to_end_of_line",
                     CSI + "3;5H" + CSI + "0K",
                     {{4, 3, '#', 0x1E}, {5, 3, ' ', 7}, {80, 3, ' ', 7}, {1, 4, '#', 0x1E}},
                     5,
                     3,
                     7,
                     true},
        EmulatorCase{"k1_to_cursor",
                     CSI + "3;5H" + CSI + "1K",
                     {{1, 3, ' ', 7}, {5, 3, ' ', 7}, {6, 3, '#', 0x1E}, {80, 3, '#', 0x1E}},
                     5,
                     3,
                     7,
                     true},
        EmulatorCase{"k2_whole_line",
                     CSI + "3;5H" + CSI + "2K",
                     {{1, 3, ' ', 7}, {80, 3, ' ', 7}, {1, 2, '#', 0x1E}},
                     5,
                     3,
                     7,
                     true},
        EmulatorCase{"k3_nothing", CSI + "3;5H" + CSI + "3K", {{5, 3, '#', 0x1E}, {1, 3, '#', 0x1E}}, 5, 3, 7, true},
        EmulatorCase{"k_in_background_colour",
                     CSI + "44m" + CSI + "2;2H" + CSI + "0K",
                     {{1, 2, '#', 0x1E}, {2, 2, ' ', 0x17}},
                     2,
                     2,
                     0x17,
                     true},
        EmulatorCase{"k_reverse_erases_unreversed",
                     CSI + "7m" + CSI + "2;2H" + CSI + "0K",
                     {{2, 2, ' ', 0x07}},
                     2,
                     2,
                     0x70,
                     true},
        EmulatorCase{"k_reverse_bold_erases_unreversed",
                     CSI + "1;7m" + CSI + "2;2H" + CSI + "0K",
                     {{2, 2, ' ', 0x87}},
                     2,
                     2,
                     0x78,
                     true},
        EmulatorCase{
            "j0_to_end_of_screen",
            CSI + "3;5H" + CSI + "0J",
            {{4, 3, '#', 0x1E}, {5, 3, ' ', 7}, {80, 3, ' ', 7}, {1, 4, ' ', 7}, {80, 25, ' ', 7}, {80, 2, '#', 0x1E}},
            5,
            3,
            7,
            true},
        EmulatorCase{"j1_from_top_left",
                     CSI + "3;5H" + CSI + "1J",
                     {{1, 1, ' ', 7}, {80, 2, ' ', 7}, {5, 3, ' ', 7}, {6, 3, '#', 0x1E}, {1, 4, '#', 0x1E}},
                     5,
                     3,
                     7,
                     true},
        EmulatorCase{"j_default_clears_and_homes",
                     CSI + "3;5H" + CSI + "J",
                     {{1, 1, ' ', 7}, {40, 12, ' ', 7}, {80, 25, ' ', 7}},
                     1,
                     1,
                     7,
                     true},
        EmulatorCase{"j2_clears_in_current_colour",
                     CSI + "44m" + CSI + "3;5H" + CSI + "2J",
                     {{1, 1, ' ', 0x17}, {80, 25, ' ', 0x17}},
                     1,
                     1,
                     0x17,
                     true},
        EmulatorCase{"j5_nothing", CSI + "3;5H" + CSI + "5J", {{1, 1, '#', 0x1E}, {5, 3, '#', 0x1E}}, 5, 3, 7, true},
        EmulatorCase{"form_feed", CSI + "3;5H\x0c", {{1, 1, ' ', 7}, {80, 25, ' ', 7}}, 1, 1, 7, true},
        EmulatorCase{"j0_stays_in_window",
                     CSI + "3;5H" + CSI + "0J",
                     {{14, 8, '#', 0x1E},
                      {15, 8, ' ', 7},
                      {50, 8, ' ', 7},
                      {51, 8, '#', 0x1E},
                      {11, 15, ' ', 7},
                      {50, 15, ' ', 7},
                      {11, 16, '#', 0x1E},
                      {10, 9, '#', 0x1E}},
                     5,
                     3,
                     7,
                     true,
                     kInner},
        EmulatorCase{"j1_stays_in_window",
                     CSI + "3;5H" + CSI + "1J",
                     {{11, 6, ' ', 7}, {11, 5, '#', 0x1E}, {10, 6, '#', 0x1E}, {15, 8, ' ', 7}, {16, 8, '#', 0x1E}},
                     5,
                     3,
                     7,
                     true,
                     kInner},
        EmulatorCase{"k2_stays_in_window",
                     CSI + "3;5H" + CSI + "2K",
                     {{10, 8, '#', 0x1E}, {11, 8, ' ', 7}, {50, 8, ' ', 7}, {51, 8, '#', 0x1E}},
                     5,
                     3,
                     7,
                     true,
                     kInner},
        EmulatorCase{"form_feed_in_window",
                     "\x0c",
                     {{11, 6, ' ', 7}, {50, 15, ' ', 7}, {10, 6, '#', 0x1E}, {51, 15, '#', 0x1E}},
                     1,
                     1,
                     7,
                     true,
                     kInner}),
    testing::CaseName());

// In an attribute the low three bits are the foreground, 0x08 is bright, the next three bits are
// the background and 0x80 is blink. ANSI and the screen number red and blue the other way round:
// 31 gives 4 and 34 gives 1. So 5;33;41 is 0x80 + 0x40 + 6 = 0xC6. Reverse is remembered, not just
// applied once: after 7m the attribute is 0x70, and 31m then puts red in the background, 0x40.
INSTANTIATE_TEST_SUITE_P(
    Colours, EmulatorTable,
    ::testing::Values(
        EmulatorCase{"bright_red", CSI + "1;31mX", {{1, 1, 'X', 0x0C}}, 2, 1, 0x0C},
        EmulatorCase{"bright_red_keeps_background", CSI + "44m" + CSI + "1;31mX", {{1, 1, 'X', 0x1C}}, 2, 1, 0x1C},
        EmulatorCase{"reset_without_parameters", CSI + "1;5;31;44m" + CSI + "mX", {{1, 1, 'X', 0x07}}, 2, 1, 0x07},
        EmulatorCase{"door_colour_change",
                     CSI + "0m" + CSI + "1m" + CSI + "5m" + CSI + "40m" + CSI + "33mX",
                     {{1, 1, 'X', 0x8E}},
                     2,
                     1,
                     0x8E},
        EmulatorCase{"every_foreground",
                     CSI + "30mA" + CSI + "31mB" + CSI + "32mC" + CSI + "33mD" + CSI + "34mE" + CSI + "35mF" + CSI +
                         "36mG" + CSI + "37mH",
                     {{1, 1, 'A', 0},
                      {2, 1, 'B', 4},
                      {3, 1, 'C', 2},
                      {4, 1, 'D', 6},
                      {5, 1, 'E', 1},
                      {6, 1, 'F', 5},
                      {7, 1, 'G', 3},
                      {8, 1, 'H', 7}},
                     9,
                     1,
                     7},
        EmulatorCase{"every_background",
                     CSI + "40mA" + CSI + "41mB" + CSI + "42mC" + CSI + "43mD" + CSI + "44mE" + CSI + "45mF" + CSI +
                         "46mG" + CSI + "47mH",
                     {{1, 1, 'A', 0x07},
                      {2, 1, 'B', 0x47},
                      {3, 1, 'C', 0x27},
                      {4, 1, 'D', 0x67},
                      {5, 1, 'E', 0x17},
                      {6, 1, 'F', 0x57},
                      {7, 1, 'G', 0x37},
                      {8, 1, 'H', 0x77}},
                     9,
                     1,
                     0x77},
        EmulatorCase{"bold_survives_colour_change", CSI + "1m" + CSI + "30mX", {{1, 1, 'X', 0x08}}, 2, 1, 0x08},
        EmulatorCase{"blink_survives_background_change", CSI + "5;45m" + CSI + "40mX", {{1, 1, 'X', 0x87}}, 2, 1, 0x87},
        EmulatorCase{"underline_is_bold", CSI + "4mX", {{1, 1, 'X', 0x0F}}, 2, 1, 0x0F},
        EmulatorCase{"rapid_blink_is_blink", CSI + "6;32mX", {{1, 1, 'X', 0x82}}, 2, 1, 0x82},
        EmulatorCase{"blink_and_backgrounds", CSI + "5;33;41mX", {{1, 1, 'X', 0xC6}}, 2, 1, 0xC6},
        EmulatorCase{"reverse", CSI + "7mX", {{1, 1, 'X', 0x70}}, 2, 1, 0x70},
        EmulatorCase{"reverse_then_colour", CSI + "7m" + CSI + "31mX", {{1, 1, 'X', 0x40}}, 2, 1, 0x40},
        EmulatorCase{"reverse_swaps_colours", CSI + "46;7mX", {{1, 1, 'X', 0x73}}, 2, 1, 0x73},
        EmulatorCase{"reverse_off", CSI + "34;7m" + CSI + "27mX", {{1, 1, 'X', 0x01}}, 2, 1, 0x01},
        EmulatorCase{"concealed", CSI + "36;44m" + CSI + "8mX", {{1, 1, 'X', 0x00}}, 2, 1, 0x00},
        EmulatorCase{
            "unknown_value_changes_nothing", CSI + "32m" + CSI + "99;39;49mX", {{1, 1, 'X', 0x02}}, 2, 1, 0x02},
        // Only the first parameter defaults to 0; an empty later one counts as 1.
        EmulatorCase{"empty_later_parameter_is_bold", CSI + "31;mX", {{1, 1, 'X', 0x0C}}, 2, 1, 0x0C},
        EmulatorCase{"five_parameters", CSI + "1;2;3;4;5mX", {{1, 1, 'X', 0x8F}}, 2, 1, 0x8F}),
    testing::CaseName());

// When a sequence is abandoned, the bytes held since the escape are drawn as text, at most ten of
// them. With six parameters these are "[1;2;3;4;5"; the next ';' abandons the sequence and is
// lost, and "6m" follows as plain text, so the cursor ends at 13. A control byte in the final's
// place still acts after the replay: form feed clears what was just drawn. It is written apart
// from the "A" because \x0cA would be one hex escape.
INSTANTIATE_TEST_SUITE_P(
    Replay, EmulatorTable,
    ::testing::Values(
        EmulatorCase{"esc_letter_shows_letter", E + "XY", {{1, 1, 'X', 7}, {2, 1, 'Y', 7}}, 3, 1},
        EmulatorCase{"esc_esc_shows_second_esc", E + E + "[m", {{1, 1, 0x1B, 7}, {2, 1, '[', 7}, {3, 1, 'm', 7}}, 4, 1},
        EmulatorCase{"unknown_final", CSI + "5;10Z", {{1, 1, '[', 7}, {2, 1, '5', 7}, {6, 1, 'Z', 7}}, 7, 1},
        EmulatorCase{"over_ten_bytes_keeps_first_ten",
                     CSI + "1;2;3;4;55555Z" + "!",
                     {{1, 1, '[', 7}, {10, 1, '5', 7}, {11, 1, '!', 7}, {12, 1, ' ', 7}},
                     12,
                     1},
        EmulatorCase{"sixth_parameter_abandons",
                     CSI + "1;2;3;4;5;6m",
                     {{1, 1, '[', 7}, {10, 1, '5', 7}, {11, 1, '6', 7}, {12, 1, 'm', 7}},
                     13,
                     1},
        // More than ten bytes, but executed, not abandoned: nothing shows.
        EmulatorCase{"many_ignored_marks_then_final", CSI + "5;5H" + CSI + "?==========2;3H", {{1, 1, ' ', 7}}, 3, 2},
        EmulatorCase{"form_feed_as_final_clears",
                     CSI + "5\x0c" + "A",
                     {{1, 1, 'A', 7}, {2, 1, ' ', 7}, {3, 1, ' ', 7}},
                     2,
                     1,
                     7,
                     true},
        EmulatorCase{
            "line_feed_as_final", CSI + "44m" + CSI + "5\n", {{1, 1, '[', 0x17}, {2, 1, '5', 0x17}}, 3, 2, 0x17},
        EmulatorCase{"replay_then_idle", E + "Q" + CSI + "31mR", {{1, 1, 'Q', 7}, {2, 1, 'R', 4}}, 3, 1, 4},
        EmulatorCase{"replay_in_window", CSI + "2;2H" + E + "Z", {{12, 7, 'Z', 7}}, 3, 2, 7, false, kInner}),
    testing::CaseName());

// Wrapping waits for the next printed byte: eighty letters leave the cursor on row 1, so CR LF
// goes to row 2 and not 3, while an eighty-first letter starts row 2. Line feed keeps the column,
// so 'A' and a line feed on the last row end in column 2 after the scroll. The line brought in
// drops blink and background from 0x97, which leaves 0x07. In a window just its own rows scroll.
INSTANTIATE_TEST_SUITE_P(
    Idle, EmulatorTable,
    ::testing::Values(
        EmulatorCase{"cr_lf", "AB\r\nC", {{1, 1, 'A', 7}, {1, 2, 'C', 7}}, 2, 2},
        EmulatorCase{"backspace", "AB\bC", {{1, 1, 'A', 7}, {2, 1, 'C', 7}}, 3, 1},
        EmulatorCase{"glyphs_of_control_bytes",
                     std::string("\x01\x10\x7f", 3),
                     {{1, 1, 0x01, 7}, {2, 1, 0x10, 7}, {3, 1, 0x7F, 7}},
                     4,
                     1},
        EmulatorCase{"line_of_eighty_then_cr_lf",
                     std::string(80, 'x') + "\r\ny",
                     {{80, 1, 'x', 7}, {1, 2, 'y', 7}, {1, 3, ' ', 7}},
                     2,
                     2},
        EmulatorCase{"eighty_one_wraps", std::string(81, 'x'), {{80, 1, 'x', 7}, {1, 2, 'x', 7}, {2, 2, ' ', 7}}, 2, 2},
        // The line a scroll brings in has a black background, the text
        // attribute stays.
        EmulatorCase{"line_feed_scrolls_in_black",
                     CSI + "5;44m" + CSI + "25;1HA\n",
                     {{1, 24, 'A', 0x97}, {1, 25, ' ', 0x07}, {80, 25, ' ', 0x07}},
                     2,
                     25,
                     0x97},
        EmulatorCase{"scroll_in_window",
                     CSI + "10;1HA\r\nB",
                     {{11, 14, 'A', 7}, {11, 15, 'B', 7}, {10, 15, '#', 0x1E}, {11, 5, '#', 0x1E}},
                     2,
                     10,
                     7,
                     true,
                     kInner}),
    testing::CaseName());

// ---------------------------------------------------------------------------
// Hooks.

TEST_F(EmulatorFixture, BellUsesTheHook) {
  int rung = 0;
  // The hook refers to a local, so it must not be called after this test; the next fixture starts
  // with default hooks again.
  emulator_hooks().bell = [&] { ++rung; };
  feed("\x07" + CSI + "5\x07");  // idle, and as the final byte of a sequence
  EXPECT_EQ(rung, 2);
  // A set hook replaces the screen's own bell instead of adding to it.
  EXPECT_EQ(screen.bells(), 0);
  // The second bell byte is no valid final, so the held "[5" is drawn and the bell still rings.
  EXPECT_EQ(screen.at(1, 1).ch, '[');
  EXPECT_EQ(screen.at(2, 1).ch, '5');
}

TEST_F(EmulatorFixture, DefaultBellIs220HzFor200ms) {
  std::vector<std::pair<int, int>> tones;
  screen.on_bell = [&](int hz, int ms) { tones.emplace_back(hz, ms); };
  feed("\x07");
  // Must stop the test on failure: an empty vector has no tones[0].
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0], std::make_pair(220, 200));
}

TEST_F(EmulatorFixture, ClearUsesTheHookThenHomes) {
  int cleared = 0;
  // The hook takes over the clearing for form feed and 2J alike. It only counts, so the move to
  // 1,1 checked below is the emulator's own.
  emulator_hooks().clear_screen = [&] { ++cleared; };
  feed(CSI + "5;5H\x0c");
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(screen.where_x(), 1);
  EXPECT_EQ(screen.where_y(), 1);
  feed(CSI + "5;5H" + CSI + "2J");
  EXPECT_EQ(cleared, 2);
}

struct ReportCase {
  const char* name;
  std::string input;
  bool port_open;
  // 99 is more than the length of the replies in the table, so it stands for a port that takes
  // everything.
  int accept;  // bytes the port takes before the status turns non-zero
  std::string expected;
  Window window = {};
};

class CursorReport : public EmulatorFixture, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(CursorReport, SendsThroughThePort) {
  const ReportCase& c = GetParam();
  screen.set_window(c.window.left, c.window.top, c.window.right, c.window.bottom);
  std::string sent;
  int tries = 0;
  emulator_hooks().port_open = [&] { return c.port_open; };
  // Refuses once `accept` bytes are in. With 3, the reply for 12;34 gets as far as escape, '[' and
  // '1'; the fourth byte is tried and refused, so tries ends at 4.
  emulator_hooks().report_byte = [&](uint8_t b) {
    ++tries;
    if (static_cast<int>(sent.size()) >= c.accept) return false;
    sent += static_cast<char>(b);
    return true;
  };
  feed(c.input);
  EXPECT_EQ(sent, c.expected);
  // After the first refused byte nothing more is tried.
  EXPECT_LE(tries, c.accept + 1);
  // Nothing of the request shows locally.
  EXPECT_EQ(screen.at(1, 1).ch, ' ');
}

// Just the value 6 asks for a report; 5 and a missing value send nothing. The reply gives the row
// first and counts from the window's corner, so in kInner a cursor set by "2;3H" reports 2;3, not
// the screen's 7;13.
INSTANTIATE_TEST_SUITE_P(
    Report, CursorReport,
    ::testing::Values(ReportCase{"with_port", CSI + "5;10H" + CSI + "6n", true, 99, CSI + "5;10R"},
                      ReportCase{"without_port", CSI + "5;10H" + CSI + "6n", false, 99, ""},
                      ReportCase{"other_value", CSI + "5;10H" + CSI + "5n", true, 99, ""},
                      ReportCase{"default_value", CSI + "5;10H" + CSI + "n", true, 99, ""},
                      ReportCase{"stops_on_status", CSI + "12;34H" + CSI + "6n", true, 3, CSI + "1"},
                      ReportCase{"relative_to_window", CSI + "2;3H" + CSI + "6n", true, 99, CSI + "2;3R", kInner},
                      ReportCase{"at_far_corner", CSI + "25;80H" + CSI + "6n", true, 99, CSI + "25;80R"}),
    testing::CaseName());

TEST_F(EmulatorFixture, ReportNeedsAPortByDefault) {
  // No hooks set: the default has no port; nothing shows, nothing breaks.
  feed(CSI + "6n");
  EXPECT_EQ(screen.at(1, 1).ch, ' ');
  EXPECT_EQ(screen.where_x(), 1);
}

// ---------------------------------------------------------------------------
// State across calls.

TEST_F(EmulatorFixture, SplitSequenceCompletesLater) {
  // The sequence is cut inside the number 31: the 3 read here must be joined with the 1 of the
  // next call.
  feed("A" + CSI + "1;3");
  // Nothing of the open sequence shows yet.
  EXPECT_EQ(screen.at(2, 1).ch, ' ');
  EXPECT_EQ(screen.where_x(), 2);
  EXPECT_EQ(screen.text_attr(), 7);
  feed("1mB");
  EXPECT_EQ(screen.at(2, 1), (Cell{'B', 0x0C}));
  // Splits after each byte, also between the escape and '['.
  feed(std::string(E));
  feed("[");
  feed("4");
  feed(";");
  feed("4");
  feed("H");
  EXPECT_EQ(screen.where_x(), 4);
  EXPECT_EQ(screen.where_y(), 4);
}

TEST_F(EmulatorFixture, ResetDropsTheOpenSequenceAndFlags) {
  // Leaves two things for the reset to drop: the reverse flag, with the attribute at 0x70, and an
  // open sequence that holds 5;1.
  feed(CSI + "7m" + CSI + "5;1");
  emulator_reset();
  // Had the sequence stayed open, these bytes would finish it as 5;10H and just the X would show.
  feed("0HX");
  // "0HX" is plain text after the reset; the reverse flag is gone, so the
  // next colour is not swapped.
  EXPECT_EQ(screen.at(1, 1).ch, '0');
  EXPECT_EQ(screen.at(3, 1).ch, 'X');
  feed(CSI + "31mY");
  // emulator_reset() does not touch the screen's attribute, so it is still 0x70 and 31 changes its
  // foreground alone: 0x74. With the reverse flag still set the result would be 0x40.
  EXPECT_EQ(screen.at(4, 1), (Cell{'Y', 0x74}));
}

TEST_F(EmulatorFixture, OutputGoesToTheAttachedScreen) {
  TextScreen a, b;
  emulator_attach(a);
  emulator_reset();
  feed("A");
  // No reset in between: attaching alone redirects the output, and B lands at 1,1 because b has a
  // cursor of its own.
  emulator_attach(b);
  feed("B");
  EXPECT_EQ(a.at(1, 1).ch, 'A');
  EXPECT_EQ(a.at(2, 1).ch, ' ');
  EXPECT_EQ(b.at(1, 1).ch, 'B');
}

// ---------------------------------------------------------------------------
// Robustness: arbitrary input never takes the cursor out of the window, and
// nothing outside the window changes.

void check_bounded(TextScreen& screen, const std::string& bytes, const std::string& what) {
  // Needs a copy, not a reference: the screen changes while the bytes are fed.
  const auto before = screen.cells();
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The cursor is tested after each byte, since a later move could bring it back inside
    // unnoticed; the cells are compared once, at the end.
    emulator_put(static_cast<uint8_t>(bytes[i]));
    int col = screen.cursor_col(), row = screen.cursor_row();
    if (col < screen.win_left() || col > screen.win_right() || row < screen.win_top() || row > screen.win_bottom()) {
      ADD_FAILURE() << what << ": cursor at column " << col << ", row " << row << " after byte " << i;
      return;
    }
  }
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) {
      bool inside =
          c >= screen.win_left() && c <= screen.win_right() && r >= screen.win_top() && r <= screen.win_bottom();
      // Cells lie row by row from index 0: column 11, row 6 is 5 * 80 + 10 = 410.
      if (!inside && !(screen.at(c, r) == before[static_cast<size_t>((r - 1) * kScreenCols + c - 1)])) {
        ADD_FAILURE() << what << ": cell at column " << c << ", row " << r << " outside the window changed";
        return;
      }
    }
}

struct RandomCase {
  const char* name;
  Window window;
  bool sequences;  // bias the bytes toward escape sequences
};

class RandomInput : public EmulatorFixture, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(RandomInput, StaysInsideTheWindow) {
  const RandomCase& c = GetParam();
  fill(kFill);
  screen.set_window(c.window.left, c.window.top, c.window.right, c.window.bottom);
  std::string report;
  // Without an open port no report would be sent and the check below would have nothing to read.
  emulator_hooks().port_open = [] { return true; };
  emulator_hooks().report_byte = [&](uint8_t b) {
    report += static_cast<char>(b);
    return true;
  };
  // With a fixed seed, and numbers reduced by plain % and & instead of a library distribution, the
  // bytes are the same in each run and a failure can be repeated.
  std::mt19937 rng(20240611);
  // Holds the bytes that start, fill and end sequences plus a few others; evenly random bytes
  // contain an escape about once in 256 and seldom a whole sequence.
  const std::string alphabet = "\x1b[;0123456789=?ABCDHJKfmnsuhl\r\n\b\x0c\x07 x";
  std::string bytes(1 << 20, '\0');
  for (char& b : bytes) b = c.sequences ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
  check_bounded(screen, bytes, c.name);
  // Reports, if any, are well formed: ESC [ digits ; digits R.
  for (size_t at = 0; at < report.size();) {
    size_t end = report.find('R', at);
    // Must stop here: npos + 1 is 0, so `at` would go back to the start and the loop would not
    // end.
    ASSERT_NE(end, std::string::npos);
    std::string one = report.substr(at, end + 1 - at);
    ASSERT_EQ(one.substr(0, 2), CSI) << one;
    at = end + 1;
  }
}

// An empty {} takes Window's defaults. In the one-cell window the four edges meet in the same
// cell, so the second letter printed in a row already has to wrap and scroll.
INSTANTIATE_TEST_SUITE_P(Bytes, RandomInput,
                         ::testing::Values(RandomCase{"full_screen_any_byte", {}, false},
                                           RandomCase{"full_screen_sequences", {}, true},
                                           RandomCase{"window_any_byte", kInner, false},
                                           RandomCase{"window_sequences", kInner, true},
                                           RandomCase{"one_cell_window", {40, 12, 40, 12}, true}),
                         testing::CaseName());

// Inputs found by fuzzing, and a few that reach the edges of the machine,
// kept as files under data/emulator_corpus.
TEST_F(EmulatorFixture, CorpusStaysInsideTheWindow) {
  // Built from the path this source was compiled under, so the test needs the source tree at run
  // time.
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "data" / "emulator_corpus";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const Window& w : {Window{}, kInner}) {
      // A new screen for each file and window, so neither cells nor cursor carry over;
      // emulator_reset() does the same for an open sequence.
      TextScreen s;
      emulator_attach(s);
      emulator_reset();
      s.set_window(w.left, w.top, w.right, w.bottom);
      check_bounded(s, bytes, entry.path().filename().string());
    }
    ++files;
  }
  // An empty directory would otherwise pass without having tested anything.
  EXPECT_GT(files, 0);
}

// ---------------------------------------------------------------------------
// emulator_put_bytes against emulator_put byte by byte: the same bytes in
// pieces of every size leave the same cells, cursor, attribute and reports.

struct Drawn {
  TextScreen::Cells cells;
  int col, row;
  // A wrap held back at the last column shows in neither cells nor cursor, yet decides where the
  // next letter goes.
  bool wrap;
  uint8_t attr;
  std::string report;
  bool operator==(const Drawn&) const = default;
};

// `bytes` into a fresh screen in the inner window, in pieces of `piece`
// bytes through emulator_put_bytes, or byte by byte when `piece` is 0.
Drawn draw(const std::string& bytes, size_t piece) {
  TextScreen s;
  Drawn d;
  emulator_attach(s);
  emulator_reset();
  emulator_hooks().port_open = [] { return true; };
  emulator_hooks().report_byte = [&](uint8_t b) {
    d.report += static_cast<char>(b);
    return true;
  };
  s.set_window(kInner.left, kInner.top, kInner.right, kInner.bottom);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (piece == 0) {
    for (char b : bytes) emulator_put(static_cast<uint8_t>(b));
  } else {
    // The last piece is what is left: 10 bytes in pieces of 7 go as 7 and 3.
    for (size_t at = 0; at < bytes.size(); at += piece) emulator_put_bytes(p + at, std::min(piece, bytes.size() - at));
  }
  emulator_reset();
  // The report hook refers to the local `d`, so it must be gone before this function returns.
  emulator_hooks() = {};
  d.cells = s.cells();
  d.col = s.cursor_col();
  d.row = s.cursor_row();
  d.wrap = s.wrap_pending();
  d.attr = s.text_attr();
  return d;
}

struct PiecesCase {
  std::string name;
  std::string bytes;
};

class BytesInPieces : public EmulatorFixture, public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(BytesInPieces, DrawLikeByteByByte) {
  // The byte-by-byte result is the reference; no expected cells are written down, so what is right
  // is settled by the tables above.
  const Drawn one_by_one = draw(GetParam().bytes, 0);
  // Small sizes cut sequences and numbers in changing places, 1 puts the block call on single
  // bytes, and 4096 passes the short inputs in one call.
  for (size_t piece : {1U, 2U, 3U, 7U, 64U, 4096U})
    EXPECT_TRUE(draw(GetParam().bytes, piece) == one_by_one) << "pieces of " << piece;
  // draw() attached the emulator to a local screen of its own, which is gone by now.
  emulator_detach();
}

// Gives the same text for the same seed. About one step in five puts a whole sequence start before
// its byte, so the result averages some 28000 bytes: 20000 plus 4000 starts of two bytes.
std::string random_sequences(unsigned seed) {
  std::mt19937 rng(seed);
  const std::string alphabet = "\x1b[;0123456789=?ABCDHJKfmnsuhlz\r\n\b\x0c x";
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    if (rng() % 5 == 0) bytes += CSI;
    bytes += alphabet[rng() % alphabet.size()];
  }
  return bytes;
}

// Covers defaults, the parameter and digit limits, skipped bytes and replays, where a block reader
// could part from the single-byte one. "000031m" keeps the five digits 00003, so it reads as 3,
// not 31. "20;70H" lies outside the 40 by 10 window and is dropped, so "end" is drawn at the
// restored position, row 5, column 9.
INSTANTIATE_TEST_SUITE_P(
    Sequences, BytesInPieces,
    ::testing::Values(
        PiecesCase{"defaulted_and_zero_parameters", CSI + "H" + CSI + ";5H" + CSI + "0;0f" + CSI + "0A" + CSI + "C" +
                                                        CSI + "m" + CSI + ";1m" + CSI + "K"},
        PiecesCase{"five_parameters_and_a_sixth", CSI + "1;2;3;4;5m" + CSI + "1;31;44;5;7;0mX" + CSI + "30;41;1;5;7m"},
        PiecesCase{"more_than_five_digits", CSI + "0000005;0000000012H" + CSI + "1234567C" + CSI + "000031mred"},
        PiecesCase{"separators_in_a_row", CSI + "5;;7H" + CSI + ";;m" + CSI + "1;;31m"},
        PiecesCase{"ignored_and_unknown_bytes", CSI + "?25h" + CSI + "=3h" + CSI + "5z" + CSI + "2;3\x1bx"},
        PiecesCase{"reports_and_saved_cursor",
                   CSI + "5;9H" + CSI + "s" + CSI + "6n" + CSI + "u" + CSI + "20;70Hend" + CSI + "6n"},
        PiecesCase{"glyphs_around_colours", "plain " + CSI + "1;33mbright " + CSI + "0m\r\nnext " +
                                                std::string(200, '=') + CSI + "2J" + "cleared"},
        PiecesCase{"random_sequences_1", random_sequences(1)}, PiecesCase{"random_sequences_2", random_sequences(2)}),
    testing::CaseName());

}  // namespace
}  // namespace zolt
