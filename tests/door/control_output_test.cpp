/*
 * Checks both sides of the door's output: the bytes the caller receives, and the cursor, colours
 * and text of the local screen. Most tests place the local cursor, write text with control codes
 * or call a screen function, and then compare the two sides. received() hands over the bytes sent
 * since its last call, so a call with its result ignored clears the record. Further tests cover an
 * inactive door, a lost carrier and the stripping of codes.
 */
#include "door/control_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/control_text.h"
#include "door/screen_snapshots.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/ending_code.h"

namespace zolt {
namespace {

using testing::DoorTest;

// ESC and a bracket, the start of an ANSI control sequence. It is two bytes long, which the
// offsets in the tests below count on.
const std::string E = "\x1b[";

struct OutputCase {
  const char* name;
  std::vector<std::string> texts;  // written one after the other
  // 0 is the plain terminal: it gets no colour sequences, but cursor moves and erasures are still
  // sent.
  int graphics_mode;
  bool caller;                 // a caller on the port
  std::string caller_gets;     // bytes the caller receives
  int cursor_col, cursor_row;  // local cursor afterwards (window-relative)
  // Foreground in the low four bits, background in the next three, blink in the top bit: 0x8E is
  // blinking yellow on black.
  uint8_t attr;                // local text attribute afterwards
};

class OutputTest : public DoorTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputTest, SendsAndDraws) {
  const OutputCase& c = GetParam();
  if (c.caller) open_door_to_caller();
  // Set after the door is opened, so the case's mode is the one in force.
  door_state().graphics_mode = static_cast<int8_t>(c.graphics_mode);
  // Moves the local cursor directly, without bytes to the caller. It is why a lone column code
  // yields row 3 in the expected bytes and a lone row code yields column 10.
  drive.screen.goto_xy(10, 3);
  // State carries over from one call to the next: a half-read code, an unfinished escape sequence
  // and the chosen target.
  for (const std::string& t : c.texts) door_write(t);
  EXPECT_EQ(received(), c.caller_gets);
  EXPECT_EQ(current_column(), c.cursor_col);
  EXPECT_EQ(current_row(), c.cursor_row);
  EXPECT_EQ(drive.screen.text_attr(), c.attr);
}

// From blue to 8E the caller gets 0m to reset, 1m for bright, 5m for blink, 44m to bring back the
// blue that the reset wiped, 33m for yellow and then 40m for the new background. Column 0 is sent
// as written while the local cursor goes to column 1. A move of 75 from column 10 would reach 85
// and stops at 80. Caller-only moves leave the local cursor alone, so a row code after a column
// code still sends the local column 10; caller-only colours do change the local attribute.
INSTANTIATE_TEST_SUITE_P(
    Codes, OutputTest,
    ::testing::Values(
        OutputCase{"plain_text", {"Hi"}, 1, true, "Hi", 12, 3, 0x07},
        OutputCase{"same_colours_send_nothing", {ctl("^PC07^PF7^PB0")}, 1, true, "", 10, 3, 0x07},
        OutputCase{"blinking_bright_on_black",
                   {ctl("^PC8E")},
                   1,
                   true,
                   E + "0m" + E + "1m" + E + "5m" + E + "40m" + E + "33m",
                   10,
                   3,
                   0x8E},
        OutputCase{"blinking_bright_from_blue",
                   {ctl("^PB1"), ctl("^PC8E")},
                   1,
                   true,
                   E + "44m" + E + "0m" + E + "1m" + E + "5m" + E + "44m" + E + "33m" + E + "40m",
                   10,
                   3,
                   0x8E},
        OutputCase{"foreground_only", {ctl("^PF4x")}, 1, true, E + "0m" + E + "40m" + E + "31m" + "x", 11, 3, 0x04},
        OutputCase{"plain_terminal_gets_no_colour", {ctl("^PC1Fab")}, 0, true, "ab", 12, 3, 0x1F},
        OutputCase{
            "plain_terminal_still_gets_cursor_codes", {ctl("^PX05^PZ")}, 0, true, E + "3;5H" + E + "0K", 5, 3, 0x07},
        OutputCase{"local_mode_sends_nothing", {ctl("^PC1F^PX05ab")}, 1, false, "", 7, 3, 0x1F},
        OutputCase{"goto_column", {ctl("^PX05")}, 1, true, E + "3;5H", 5, 3, 0x07},
        OutputCase{"goto_row", {ctl("^PY07")}, 1, true, E + "7;10H", 10, 7, 0x07},
        OutputCase{"column_zero_is_column_one", {ctl("^PX00")}, 1, true, E + "3;0H", 1, 3, 0x07},
        OutputCase{"move_right_stops_at_80", {ctl("^P+75")}, 1, true, E + "3;80H", 80, 3, 0x07},
        OutputCase{"move_right", {ctl("^P+05")}, 1, true, E + "3;15H", 15, 3, 0x07},
        OutputCase{"clear_screen", {ctl("^PW")}, 1, true, E + "2J" + E + "H", 1, 1, 0x07},
        // A clear in a file's bytes homes the caller as the door's own does,
        // however the texts split it; other erasures do not.
        OutputCase{"clear_in_text", {E + "2Jx"}, 1, true, E + "2J" + E + "Hx", 2, 1, 0x07},
        OutputCase{"clear_split_over_texts", {"\x1b", "[2", "J"}, 1, true, E + "2J" + E + "H", 1, 1, 0x07},
        OutputCase{"clear_completed_by_a_run", {"\x1b[2", "Jab"}, 1, true, E + "2J" + E + "Hab", 3, 1, 0x07},
        OutputCase{"clear_completed_by_a_run_of_colours",
                   {"\x1b[", "2J\x1b[1mab"},
                   1,
                   true,
                   E + "2J" + E + "H" + E + "1mab",
                   3,
                   1,
                   0x0F},
        OutputCase{"erase_below_does_not_home", {E + "0J"}, 1, true, E + "0J", 10, 3, 0x07},
        OutputCase{"local_clear_sends_nothing", {ctl("^P#^PW")}, 1, true, "", 1, 1, 0x07},
        OutputCase{"unknown_code_shows_letter", {ctl("^PG")}, 1, true, "G", 11, 3, 0x07},
        OutputCase{"lower_case_broken_code_shows_upper", {ctl("^Pxq")}, 1, true, "XQ", 12, 3, 0x07},
        OutputCase{"double_ctrl_p_shows_the_byte", {ctl("^P^P")}, 1, true, "\x10", 11, 3, 0x07},
        OutputCase{"code_split_over_two_texts",
                   {ctl("^PC0"), "Fabc"},
                   1,
                   true,
                   E + "0m" + E + "1m" + E + "40m" + E + "37m" + "abc",
                   13,
                   3,
                   0x0F},
        OutputCase{"caller_only_target", {ctl("^P\"ab"), ctl("cd^P!e")}, 1, true, "abcde", 11, 3, 0x07},
        OutputCase{"local_only_target", {ctl("^P#ab"), ctl("cd^P!e")}, 1, true, "e", 15, 3, 0x07},
        // Output for one side only reaches that side only: colours, clears
        // and moves made for the local screen send the caller nothing, and
        // the caller keeps its colours for what follows.
        OutputCase{"local_only_colours_clear_and_erase",
                   {ctl("A^P#^PC0Elocal only^PW^PZ^P!visible")},
                   1,
                   true,
                   "Avisible",
                   8,
                   1,
                   0x0E},
        OutputCase{"local_only_moves", {ctl("^P#^PX05^PY07^P+03^PZ^P!")}, 1, true, "", 8, 7, 0x07},
        OutputCase{"local_only_cursor_report", {ctl("^P#") + E + "6n" + ctl("^P!x")}, 1, true, "x", 11, 3, 0x07},
        OutputCase{"caller_only_colours",
                   {ctl("^P\"^PC0E^P!x")},
                   1,
                   true,
                   E + "0m" + E + "1m" + E + "40m" + E + "33m" + "x",
                   11,
                   3,
                   0x0E},
        OutputCase{"caller_only_clear_and_moves",
                   {ctl("^P\"^PW^PX05^PY07^PZ^P!x")},
                   1,
                   true,
                   E + "2J" + E + "H" + E + "3;5H" + E + "7;10H" + E + "0K" + "x",
                   11,
                   3,
                   0x07},
        OutputCase{"line_break", {"ab\r\ncd"}, 1, true, "ab\r\ncd", 3, 4, 0x07}),
    testing::CaseName());

// The local emulator's answer to a cursor position request in the output
// reaches the caller whole, after the request, never inside it: taken out
// again, the caller's bytes are the written ones unchanged.
struct OrderCase {
  const char* name;
  std::vector<std::string> texts;
  std::vector<std::string> reports;  // in the order of the requests
};

class OrderTest : public DoorTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderTest, ReportFollowsItsRequestWhole) {
  open_door_to_caller();
  // Joined across the texts, so a request split between two of them is found as well.
  std::string written;
  for (const std::string& t : GetParam().texts) {
    door_write(t);
    written += t;
  }
  std::string got = received();
  size_t request_end = 0;
  for (const std::string& report : GetParam().reports) {
    // The request is 4 bytes long, so this is the offset just behind it. Offsets in written also
    // hold in got, because the reports for earlier requests have been erased by then. In
    // two_requests the ends are 4 and 14.
    request_end = written.find(E + "6n", request_end) + 4;
    const size_t at = got.find(report, request_end);
    ASSERT_NE(at, std::string::npos) << report << " not after its request in " << got;
    got.erase(at, report.size());
  }
  // With the reports taken out, a byte lost, added or moved shows up here.
  EXPECT_EQ(got, written);
}

INSTANTIATE_TEST_SUITE_P(
    Output, OrderTest,
    ::testing::Values(OrderCase{"report_after_request", {E + "5;10H" + E + "6nab"}, {E + "5;10R"}},
                      OrderCase{"request_over_two_texts", {E + "3;7H" + E + "6", "n!"}, {E + "3;7R"}},
                      OrderCase{"two_requests", {E + "6n" + E + "2;2H" + E + "6n"}, {E + "1;1R", E + "2;2R"}}),
    testing::CaseName());

// Once the door has gone inactive (the door's exit handler, a sysop
// command) its output is for the local screen only: no colour, clear or
// move reaches the caller, the exit handler's restored screen included.
struct InactiveCase {
  const char* name;
  std::function<void()> after;
};

class InactiveDoorTest : public DoorTest, public ::testing::WithParamInterface<InactiveCase> {};

TEST_P(InactiveDoorTest, SendsTheCallerNothing) {
  open_door_to_caller();
  door_write(ctl("^PC1Esaved"));
  // Saves a screen in colours 1E; the next write changes colours and clears, so a later restore
  // has differences that could leak to the caller.
  save_screen(door_state().saved_screens, 0);
  door_write(ctl("^PC02^PWother colours"));
  // Discards the bytes of the preparation, which was sent while the door was active.
  received();
  // The caller hasn't hung up, so a lost carrier isn't what keeps the output back.
  GetParam().after();
  EXPECT_EQ(received(), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, InactiveDoorTest,
                         ::testing::Values(InactiveCase{"colour_codes",
                                                        [] {
                                                          set_active(false);
                                                          door_write(ctl("^PC1E^PF4^PB2x^PW^PX05"));
                                                        }},
                                           InactiveCase{"colour_operations",
                                                        [] {
                                                          // Changes colours by direct calls instead of codes
                                                          // in a text, a second way by which sequences could
                                                          // reach the caller.
                                                          set_active(false);
                                                          set_colours(0, 7);
                                                          set_foreground(12);
                                                        }},
                                           InactiveCase{"door_exit_handler", [] { door_exit_handler(); }}),
                         testing::CaseName());

TEST_F(DoorTest, GotoColumnStaysOnTheRow) {
  open_door_to_caller();
  drive.screen.goto_xy(30, 7);
  goto_column(1);
  EXPECT_EQ(received(), "\r");
  EXPECT_EQ(current_column(), 1);
  // Column 12 is a carriage return and a move of 11 to the right, while column 1 needs the return
  // alone. The row never appears in the bytes, unlike with the column code ^PX, which sends row
  // and column.
  goto_column(12);
  EXPECT_EQ(received(), "\r" + E + "11C");
  EXPECT_EQ(current_column(), 12);
  EXPECT_EQ(current_row(), 7);
}

TEST_F(DoorTest, StripCodesKeepsPauseMarkerAndVisibleText) {
  // The text ends right after ^PP, without an argument, and this still counts as a pause: 11
  // visible characters and 7 for the marker make 18.
  std::string s = strip_codes(ctl("^PC0FHello ^PX10World^PP"));
  EXPECT_EQ(s, "Hello World<PAUSE>");
  EXPECT_EQ(s.size(), 18u);
  // Pauses with argument 1 or 2 leave no trace; the one with + leaves the marker.
  EXPECT_EQ(strip_codes(ctl("^PP1a^PP2b^PP+c")), "ab<PAUSE>c");
}

TEST_F(DoorTest, TextEndingInLowerCasePauseTakesArgumentFromNextText) {
  // Unlike the upper-case P in the test above, the lower-case one stays open at the end of the
  // text, so strip_codes() keeps parser state between calls.
  EXPECT_EQ(strip_codes(ctl("^Pp")), "");
  EXPECT_EQ(strip_codes("1x"), "x");  // ^Pp1 completes: a silent pause
}

TEST_F(DoorTest, CentredTextUsesVisibleLength) {
  open_door_to_caller();
  drive.screen.goto_xy(1, 2);
  // The six visible characters start at column 37, behind 36 blanks. Counting the four characters
  // of the colour code would shift them to the left. The cursor move checked below is 7 bytes
  // long.
  door_write_centered(ctl("^PC0EAbcdef"));
  std::string got = received();
  EXPECT_EQ(got.substr(0, 7), E + "2;37H");
  EXPECT_EQ(row_text(2), std::string(36, ' ') + "Abcdef");
}

TEST_F(DoorTest, ClearRowsComesBackToTheCursor) {
  open_door_to_caller();
  drive.screen.goto_xy(4, 9);
  // Column 2 of rows 5 to 6: a move and an erase to the end of the line for each row, then a move
  // back to row 9, column 4.
  clear_rows(2, 5, 6);
  EXPECT_EQ(received(), E + "5;2H" + E + "0K" + E + "6;2H" + E + "0K" + E + "9;4H");
  // With the last row above the first nothing is sent, not even the move back.
  clear_rows(2, 6, 5);
  EXPECT_EQ(received(), "");
}

TEST_F(DoorTest, CarrierLossDuringOutputEndsTheCall) {
  open_door_to_caller();
  set_log_file("ZOLT.LOG");
  caller.hang_up();
  // The loss is noticed inside door_write(), which ends the call with code 0 instead of returning;
  // the log tells why.
  EXPECT_EQ(testing::ending_code([] { door_write("Hello"); }), 0);
  EXPECT_NE(drive.read("ZOLT.LOG").find("Carrier Dropped, returning to BBS."), std::string::npos);
}

TEST_F(DoorTest, ClearScreenWhileInactiveUsesTheWholeScreen) {
  // The door hasn't been opened here, so it counts as inactive and the clear widens the window to
  // 25 rows. Once active, the clear keeps the 24 rows set, which leaves row 25 with the status
  // line outside the window.
  drive.screen.set_window(1, 1, 80, 24);
  clear_screen();
  EXPECT_EQ(drive.screen.win_bottom(), 25);
  set_active(true);
  drive.screen.set_window(1, 1, 80, 24);
  clear_screen();
  EXPECT_EQ(drive.screen.win_bottom(), 24);
}

}  // namespace
}  // namespace zolt
