/*
 * Checks the sysop's status line on row 25 and the guards that run with it: time limit, lost
 * carrier and the sysop's function keys. The fixture opens a door to a simulated caller, and the
 * tests then go in by three ways: refresh_status_line, get_key and guard_line_wait. Results are
 * read back from the simulated screen, keyboard, clock and log file. The time left, the picked
 * page and the count of refreshes are shared door state, so the order of calls within a test
 * matters: a page needs a refresh to be drawn, and the clock appears on the eleventh one. Endings
 * are caught by ending_code, which hands back the exit code.
 */
#include "door/call_guards.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "door/control_text.h"
#include "door/local_keys.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/ending_code.h"

namespace zolt {
namespace {

using testing::DoorTest;
using testing::ending_code;

constexpr int kStatusRow = 25;

// Drops blanks at the end only, so what remains keeps its columns; a text of nothing but blanks
// becomes empty.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Row 25 as the status line should leave it: the name from column 1, the
// page centred on column 40, no clock yet.
std::string status_row_with(const std::string& name, const std::string& page) {
  // The row starts as 80 blanks, and both replacements put in as many bytes as they take out, so
  // its length holds.
  std::string row(80, ' ');
  row.replace(0, name.size(), name);
  // The offset counts from 0: "ZOLT 4.0" has 8 characters, so it starts at 39 - 4 = 35 and fills
  // columns 36 to 43. The key help has 59, starts at 39 - 29 = 10 and fills columns 11 to 69,
  // between the name and the clock.
  row.replace(static_cast<size_t>(39 - static_cast<int>(page.size()) / 2), page.size(), page);
  return trimmed(row);
}

// An open door with the caller Bob Smith on the line and two hours left. The names go in as lower
// case and are expected on the row with capitals.
class CallGuardsTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    // Mid-morning: far from midnight's wrap of the tick counter.
    drive.clock.set(DosDate{2026, 12, 22}, 10, 0, 0);
    set_time_left_minutes(120);
    set_program_name("ZOLT");
    set_program_version("4.0");
    set_user_first_name("bob");
    set_user_last_name("smith");
    open_door_to_caller();
  }

  // The page the status line shows after the sysop asked for `page`.
  void show_page(uint8_t page) {
    refresh_status_line();  // the first refresh starts the page timer on page 0
    set_status_page(page);
    // Setting the page only records the wish; this second refresh draws it.
    refresh_status_line();
  }

  // A sysop key pressed while the program waits for a key; the key after it
  // ends the wait.
  char press(uint8_t scan_code) {
    drive.keyboard.type_extended(scan_code);
    drive.keyboard.type("x");
    // Gives 'x' when the door swallowed the sysop key. A key meant for the program would come back
    // as 0 first, as OtherExtendedKeyTest expects.
    return get_key();
  }

  // The seven clock cells untrimmed, so leading blanks count in a comparison: 45:07 reads as "
  // 45:07".
  std::string clock_cells() const {
    std::string s;
    for (int c = 74; c <= 80; ++c) s += static_cast<char>(drive.screen.at(c, kStatusRow).ch);
    return s;
  }

  // Row 25 left of the clock.
  std::string page_part() const { return trimmed(row_text(kStatusRow).substr(0, 73)); }

  // Each call moves the door's refresh count on, and with it the moment the clock is next drawn.
  void refresh_times(int n) {
    for (int i = 0; i < n; ++i) refresh_status_line();
  }
};

// One status page: setup runs after the fixture's own set-up and before the page is asked for, and
// text is the centred part alone, without the caller's name.
struct PageCase {
  const char* name;
  std::function<void()> setup;
  uint8_t page;
  std::string text;
};

class StatusPageTest : public CallGuardsTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(StatusPageTest, ShowsThePageTextCentred) {
  GetParam().setup();
  show_page(GetParam().page);
  EXPECT_EQ(row_text(kStatusRow), status_row_with("Bob Smith", GetParam().text));
  const Cell name = drive.screen.at(1, kStatusRow);
  // A screen attribute is background times 16 plus foreground, so this is 95.
  EXPECT_EQ(name.attr, 5 * 16 + 15);  // the name in white on magenta
  const Cell page = drive.screen.at(40, kStatusRow);
  // Column 40 falls inside a centred text of any length from one character up, so one cell serves
  // for the long and the short pages.
  EXPECT_EQ(page.attr, 5 * 16 + 11);  // the page in light cyan on magenta
}

void nothing() {}

INSTANTIATE_TEST_SUITE_P(
    Pages, StatusPageTest,
    ::testing::Values(PageCase{"program_on_page_0", nothing, 0, "ZOLT 4.0"},
                      PageCase{"page_6_is_page_0", nothing, 6, "ZOLT 4.0"},
                      PageCase{"unknown_page_is_page_0", nothing, 200, "ZOLT 4.0"},
                      PageCase{"codes_removed", [] { set_program_name(ctl("^PC0EZOLT^PC07")); }, 0, "ZOLT 4.0"},
                      PageCase{"key_help", nothing, 1, "F1 Help, F2 Node, F3 ZUzoda, F7 +1, F8 -1, F9 Chat, F10 Bye"},
                      PageCase{"node_local_no_multitasker",
                               [] {
                                 // Device and graphics mode stay as the fixture left them, which
                                 // shows as Uart and ANS.
                                 door_state().node = 3;
                                 set_local(true);
                               },
                               2, "Node 3 Local  ANS Uart"},
                      PageCase{"node_caller_fits",
                               [] {
                                 DoorState& d = door_state();
                                 d.node = 12;
                                 d.caller_baud = 115200;
                                 d.device_kind = 2;
                                 d.graphics_mode = 0;
                               },
                               2, "Node 12 115200  ASC Fossil"},
                      PageCase{"node_part_cut_at_15",
                               [] {
                                 // "Node 100 1234567" is 16 characters long, so the cut at 15
                                 // takes the last digit of the speed, and the mode and device
                                 // follow after two blanks.
                                 DoorState& d = door_state();
                                 d.node = 100;
                                 d.caller_baud = 1234567;
                                 d.device_kind = 4;
                                 d.graphics_mode = 3;
                               },
                               2, "Node 100 123456  RIP Digi14"},
                      PageCase{"node_unknown_device_and_mode",
                               [] {
                                 // The mode is shown before the device: mode 4 gives "Max", and
                                 // device kind 9 gives "None".
                                 DoorState& d = door_state();
                                 d.caller_baud = 2400;
                                 d.device_kind = 9;
                                 d.graphics_mode = 4;
                               },
                               2, "Node 1 2400  Max None"},
                      PageCase{"credit_line", nothing, 3, "ZOLT door layer for Linux"},
                      PageCase{"sysop_and_board",
                               [] {
                                 // The names are stored from lower case and shown with capitals,
                                 // and the colour code in the middle of the board's name leaves no
                                 // gap behind.
                                 set_sysop_first_name("jane");
                                 set_sysop_last_name("doe");
                                 set_bbs_name(ctl("The Dark ^PC0CTavern"));
                               },
                               4, "Jane Doe sysop of The Dark Tavern"}),
    testing::CaseName());

// The amount differs from run to run, so only its form is checked: at least one character, and
// digits throughout.
TEST_F(CallGuardsTest, FreeMemoryPageIsADecimalNumber) {
  show_page(5);
  std::string row = row_text(kStatusRow);
  // Starts at column 21, past the nine columns of the name; a centred number of up to 39 digits
  // begins no earlier.
  std::string page = trimmed(row.substr(20));
  while (!page.empty() && page.front() == ' ') page.erase(0, 1);
  ASSERT_FALSE(page.empty());
  // std::isdigit is defined only for unsigned char values and EOF, so a byte above 127 must not
  // reach it as a negative char.
  for (char c : page) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << page;
}

TEST_F(CallGuardsTest, NameCodesAreRemoved) {
  // The name begins with the code and not with its letter, so the capital goes to no visible
  // character and "ann" stays in lower case.
  set_user_first_name(ctl("^PC0Eann"));
  refresh_status_line();
  EXPECT_EQ(row_text(kStatusRow).substr(0, 10), "ann Smith ");
}

// The status line belongs to the sysop: nothing of it reaches the caller,
// and the cursor and colours of the output in progress stay as they were.
TEST_F(CallGuardsTest, DrawingIsLocalAndLeavesTheCursorAndColours) {
  door_write(ctl("^PC1E^PX10^PY05abc"));
  // Takes away what the caller was sent so far; the later check for the empty text then covers the
  // status line's output alone.
  received();
  const int col = current_column(), row = current_row();
  const uint8_t attr = drive.screen.text_attr();
  set_time_left_seconds(2707);
  show_page(1);
  refresh_times(11);  // the clock too
  EXPECT_EQ(clock_cells(), "  45:07");
  EXPECT_EQ(received(), "");
  EXPECT_EQ(current_column(), col);
  EXPECT_EQ(current_row(), row);
  EXPECT_EQ(drive.screen.text_attr(), attr);
  door_write("d");
  // The text began at column 10 of row 5 and three letters moved the cursor on, so the next one
  // must land in column 13.
  EXPECT_EQ(drive.screen.at(13, 5).ch, 'd');
}

struct ClockCase {
  const char* name;
  int32_t seconds;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup and prints the seconds in place of the raw
// bytes of the case.
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class ClockTest : public CallGuardsTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTest, EleventhRefreshWritesTheTimeAtColumns74To80) {
  set_time_left_seconds(GetParam().seconds);
  refresh_times(10);
  // The cells are still blank after ten refreshes, which pins the first drawing to the eleventh.
  EXPECT_EQ(clock_cells(), "       ") << "drawn before the 11th refresh";
  refresh_status_line();
  EXPECT_EQ(clock_cells(), GetParam().text);
  EXPECT_EQ(status_time_text(), GetParam().text);
  for (int c = 74; c <= 80; ++c) EXPECT_EQ(drive.screen.at(c, kStatusRow).attr, 5 * 16 + 14) << "column " << c;
}

// Minutes are not split into hours: 7200 / 60 gives 120:00, and 60000 / 60 gives 1000:00, which
// fills all seven cells. 2707 is 45 * 60 + 7.
INSTANTIATE_TEST_SUITE_P(Times, ClockTest,
                         ::testing::Values(ClockCase{"2707_seconds", 2707, "  45:07"},
                                           ClockCase{"59_seconds", 59, "   0:59"},
                                           ClockCase{"7200_seconds", 7200, " 120:00"},
                                           ClockCase{"60000_seconds", 60000, "1000:00"}),
                         testing::CaseName());

TEST_F(CallGuardsTest, ClockFollowsTheTimeOnEveryEleventhRefresh) {
  set_time_left_seconds(2707);
  refresh_times(11);
  ASSERT_EQ(clock_cells(), "  45:07");
  drive.clock.advance_ms(5000);
  // The count starts again after a drawing, so ten more refreshes leave the old time standing
  // although five seconds have passed. The next one shows 2707 - 5 = 2702, which is 45:02.
  refresh_times(10);
  EXPECT_EQ(clock_cells(), "  45:07");
  refresh_status_line();
  EXPECT_EQ(clock_cells(), "  45:02");
}

// A page redraw erases row 25; the clock must not vanish with it.
TEST_F(CallGuardsTest, PageRedrawKeepsTheClock) {
  set_time_left_seconds(2707);
  refresh_times(11);
  set_status_page(1);
  // This is only the first refresh since the clock was drawn, so the clock has to come back with
  // the page and not ten refreshes later.
  refresh_status_line();
  EXPECT_EQ(clock_cells(), "  45:07");
}

TEST_F(CallGuardsTest, PickedPageGivesWayToPage0AfterTenSeconds) {
  show_page(1);
  const std::string help = page_part();
  drive.clock.advance_ms(9000);
  refresh_status_line();
  EXPECT_EQ(page_part(), help);
  // Now 11 seconds after the pick, where the check before stood at 9. The refresh also sets the
  // page number itself back to 0.
  drive.clock.advance_ms(2000);
  refresh_status_line();
  EXPECT_EQ(status_page(), 0);
  EXPECT_EQ(page_part(), status_row_with("Bob Smith", "ZOLT 4.0"));
}

TEST_F(CallGuardsTest, F1AgainWithinTenSecondsChangesNothing) {
  refresh_status_line();
  EXPECT_EQ(press(scan::F1), 'x');
  refresh_status_line();
  const std::string help = page_part();
  ASSERT_EQ(help, status_row_with("Bob Smith", "F1 Help, F2 Node, F3 ZUzoda, F7 +1, F8 -1, F9 Chat, F10 Bye"));
  drive.clock.advance_ms(6000);
  // Six seconds into the first pick. If this key restarted the timer, the page would last until 16
  // seconds, and the check at 11 seconds would fail.
  EXPECT_EQ(press(scan::F1), 'x');
  refresh_status_line();
  EXPECT_EQ(page_part(), help);
  // Ten seconds after the first F1, not after the second.
  drive.clock.advance_ms(5000);
  refresh_status_line();
  EXPECT_EQ(page_part(), status_row_with("Bob Smith", "ZOLT 4.0"));
}

TEST_F(CallGuardsTest, FunctionKeysPickTheirPages) {
  refresh_status_line();
  // The six keys from F1 on pick pages 1 to 6. Page 6 shows the same text as page 0, but its
  // number is kept as 6.
  for (uint8_t scan_code = scan::F1; scan_code <= scan::F1 + 5; ++scan_code) {
    EXPECT_EQ(press(scan_code), 'x');
    EXPECT_EQ(status_page(), scan_code - scan::F1 + 1);
  }
}

struct TimeKeyCase {
  const char* name;
  uint8_t scan_code;
  int32_t before;
  int32_t after;
  std::string clock;
};

class TimeKeyTest : public CallGuardsTest, public ::testing::WithParamInterface<TimeKeyCase> {};

TEST_P(TimeKeyTest, ChangesTheTimeLeftByAMinute) {
  set_time_left_seconds(GetParam().before);
  EXPECT_EQ(press(GetParam().scan_code), 'x');
  EXPECT_EQ(seconds_left(), GetParam().after);
  // Eleven refreshes include a drawing wherever the count stands after the key wait.
  refresh_times(11);
  EXPECT_EQ(clock_cells(), GetParam().clock);
}

// F7 gives 2707 + 60 = 2767 seconds, or 46:07, and F8 gives 2707 - 60 = 2647, or 44:07.
INSTANTIATE_TEST_SUITE_P(Keys, TimeKeyTest,
                         ::testing::Values(TimeKeyCase{"f7_adds", 65, 2707, 2767, "  46:07"},
                                           TimeKeyCase{"f8_takes", 66, 2707, 2647, "  44:07"}),
                         testing::CaseName());

// A key that ends the call: message is looked for in the log, and wait_seconds is the pause
// between the message and the end.
struct EndingKeyCase {
  const char* name;
  uint8_t scan_code;
  int32_t seconds_left;
  std::string message;
  int wait_seconds;
};

class EndingKeyTest : public CallGuardsTest, public ::testing::WithParamInterface<EndingKeyCase> {};

TEST_P(EndingKeyTest, EndsTheCall) {
  const EndingKeyCase& c = GetParam();
  set_log_file("ZOLT.LOG");
  set_time_left_seconds(c.seconds_left);
  drive.keyboard.type_extended(c.scan_code);
  drive.keyboard.type("x");
  // Taken after the set-up, so that only the pause of the ending itself is measured.
  const int64_t waited = drive.clock.waited_ms();
  EXPECT_EQ(ending_code([] { get_key(); }), 0);
  EXPECT_NE(drive.read("ZOLT.LOG").find(c.message), std::string::npos) << drive.read("ZOLT.LOG");
  EXPECT_EQ(drive.keyboard.remaining(), 1u) << "the key after it was read";
  // A pause may run 100 ms short or a second long: for 3 seconds, 2900 to 4000 ms pass.
  EXPECT_GE(drive.clock.waited_ms() - waited, c.wait_seconds * 1000 - 100);
  EXPECT_LE(drive.clock.waited_ms() - waited, c.wait_seconds * 1000 + 1000);
  EXPECT_EQ(caller.written().find(c.message), std::string::npos) << "the caller saw the message";
}

// F8 with 30 seconds left takes the time to -30 and so meets the time limit; F10 ends the call
// however much time is left.
INSTANTIATE_TEST_SUITE_P(
    Keys, EndingKeyTest,
    ::testing::Values(EndingKeyCase{"f8_under_a_minute", 66, 30, "(*** Time limit exceeded ***)", 3},
                      EndingKeyCase{"f10_kicks_off", 68, 2707, "**** Kicked off by Sysop ****!", 1}),
    testing::CaseName());

TEST_F(CallGuardsTest, HungUpCallerEndsTheCallAtTheNextRefresh) {
  set_log_file("ZOLT.LOG");
  refresh_status_line();
  caller.hang_up();
  // The refresh does not return once the carrier is gone, so code placed after one cannot count on
  // being reached.
  EXPECT_EQ(ending_code([] { refresh_status_line(); }), 0);
  EXPECT_NE(drive.read("ZOLT.LOG").find("Carrier Dropped, returning to BBS."), std::string::npos);
}

struct ExtendedKeyCase {
  const char* name;
  uint8_t scan_code;
};

class OtherExtendedKeyTest : public CallGuardsTest, public ::testing::WithParamInterface<ExtendedKeyCase> {};

TEST_P(OtherExtendedKeyTest, ReachesTheProgramAsZeroAndTheScanCode) {
  set_time_left_seconds(2707);
  show_page(0);
  drive.keyboard.type_extended(GetParam().scan_code);
  EXPECT_EQ(get_key(), 0);
  // The scan code comes back as a char, which is signed on many platforms: 133 for F11 would
  // compare as -123 without the cast.
  EXPECT_EQ(static_cast<uint8_t>(get_key()), GetParam().scan_code);
  EXPECT_EQ(status_page(), 0);
  EXPECT_EQ(seconds_left(), 2707);
}

// Up, PgDn, and the scan codes next to F1 and F10.
INSTANTIATE_TEST_SUITE_P(Keys, OtherExtendedKeyTest,
                         ::testing::Values(ExtendedKeyCase{"up", scan::Up}, ExtendedKeyCase{"page_down", scan::PgDn},
                                           ExtendedKeyCase{"just_below_f1", 58}, ExtendedKeyCase{"just_above_f10", 69},
                                           ExtendedKeyCase{"f11", 133}),
                         testing::CaseName());

struct NoStatusCase {
  const char* name;
  std::function<void()> setup;
};

class NoStatusLineTest : public CallGuardsTest, public ::testing::WithParamInterface<NoStatusCase> {};

TEST_P(NoStatusLineTest, DrawsNothingAndChecksNothing) {
  GetParam().setup();
  // Overdrawn time and a lost caller would each end the call if the refresh looked at them; here
  // it must return false and go on.
  set_time_left_seconds(-10);
  caller.hang_up();
  EXPECT_FALSE(refresh_status_line());
  refresh_times(20);
  EXPECT_EQ(row_text(kStatusRow), "");
}

INSTANTIATE_TEST_SUITE_P(Off, NoStatusLineTest,
                         ::testing::Values(NoStatusCase{"switched_off", [] { door_state().status_line_on = false; }},
                                           NoStatusCase{"door_inactive", [] { set_active(false); }}),
                         testing::CaseName());

struct LineWaitCase {
  const char* name;
  std::string typed;  // at the sysop's keyboard while output waits for the line
  int32_t seconds_after;
  std::string page;  // what the status line's page part then shows
  std::string kept;  // what the program's next key waits get, in order
  int presents;      // screens offered to the sysop
};

class LineWaitGuardTest : public CallGuardsTest, public ::testing::WithParamInterface<LineWaitCase> {};

// The guards of a wait for the caller's line: a sysop function key but F9
// acts there and then, and the sysop sees it; every other key is kept, in
// order, for the key waits that follow.
TEST_P(LineWaitGuardTest, FunctionKeysActAndOtherKeysAreKept) {
  const LineWaitCase& c = GetParam();
  set_time_left_seconds(2707);
  show_page(0);
  refresh_status_clock();  // the clock is drawn: it changes nothing below
  drive.keyboard.type(c.typed);
  // Only the difference counts, since the set-up may already have offered screens to the sysop.
  const int presents = drive.front.presents;
  guard_line_wait();
  EXPECT_EQ(seconds_left(), c.seconds_after);
  EXPECT_EQ(page_part(), c.page);
  EXPECT_EQ(drive.front.presents - presents, c.presents);
  // The wait takes the kept keys off the keyboard too and holds them in the door's own queue, from
  // which the loop below reads them.
  EXPECT_EQ(drive.keyboard.remaining(), 0u);
  std::string kept;
  while (local_key_pressed()) kept += static_cast<char>(read_local_key());
  EXPECT_EQ(kept, c.kept);
}

const std::string kProgramPage = status_row_with("Bob Smith", "ZOLT 4.0");
const std::string kHelpPage =
    status_row_with("Bob Smith", "F1 Help, F2 Node, F3 ZUzoda, F7 +1, F8 -1, F9 Chat, F10 Bye");

// The typed keys need an explicit length, since a string made from a literal alone would stop at
// the zero byte. In "a\0\x42z" the F8 between the letters takes its minute, 2707 - 60 = 2647, and
// the program still gets "az".
INSTANTIATE_TEST_SUITE_P(
    Keys, LineWaitGuardTest,
    ::testing::Values(
        LineWaitCase{"f1_shows_the_key_help", std::string("\0\x3B", 2), 2707, kHelpPage, "", 1},
        LineWaitCase{"f7_adds_a_minute", std::string("\0\x41", 2), 2767, kProgramPage, "", 1},
        LineWaitCase{"f8_takes_a_minute", std::string("\0\x42", 2), 2647, kProgramPage, "", 1},
        LineWaitCase{"letters_around_f8_are_kept", std::string("a\0\x42z", 4), 2647, kProgramPage, "az", 1},
        LineWaitCase{"f9_waits_for_a_key_wait", std::string("\0\x43", 2), 2707, kProgramPage, std::string("\0\x43", 2),
                     0},
        LineWaitCase{"up_is_kept", std::string("\0\x48", 2), 2707, kProgramPage, std::string("\0\x48", 2), 0},
        LineWaitCase{"nothing_typed", "", 2707, kProgramPage, "", 0}),
    testing::CaseName());

// A 0 whose scan code comes at a later wake of the wait is one key with it.
TEST_F(CallGuardsTest, AScanCodeThatComesLaterCompletesItsKey) {
  set_time_left_seconds(2707);
  show_page(0);
  drive.keyboard.type(std::string("\0", 1));
  guard_line_wait();
  // On its own this byte is the letter B. Joined to the 0 held from the first wait it is F8, so a
  // minute goes and nothing is left for the program.
  drive.keyboard.type("\x42");
  guard_line_wait();
  EXPECT_EQ(seconds_left(), 2647);
  EXPECT_FALSE(local_key_pressed());
}

TEST_F(CallGuardsTest, AnInactiveDoorReadsNoKeysWhileOutputWaits) {
  set_active(false);
  drive.keyboard.type(std::string("\0\x42", 2));
  guard_line_wait();
  // Both bytes stay in the keyboard itself, neither acted on nor moved to the door's queue.
  EXPECT_EQ(drive.keyboard.remaining(), 2u);
}

}  // namespace
}  // namespace zolt
