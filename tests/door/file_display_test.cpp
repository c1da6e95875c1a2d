#include "door/file_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "door/control_text.h"
#include "platform/dos/dos_view.h"
#include "platform/keyboard.h"
#include "support/backquote_hook.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/ending_code.h"
#include "support/memory_connection.h"
#include "support/output_in_runs.h"
#include "support/vterm_screen.h"

namespace zolt {
namespace {

using testing::BackquoteHook;
using testing::DoorTest;

// A sysop keyboard whose keys become visible only while `ready` holds, so
// that a key reaches the prompt it is meant for instead of the display's
// check for abort keys between characters. `on_read` runs as each key is
// taken.
class GatedKeyboard final : public Keyboard {
 public:
  bool key_pressed() override { return !keys.empty() && (!ready || ready()); }
  uint8_t read_key() override {
    if (keys.empty()) return 0;
    uint8_t k = static_cast<uint8_t>(keys.front());
    keys.pop_front();
    if (on_read) on_read();
    return k;
  }

  std::deque<char> keys;
  std::function<bool()> ready;
  std::function<void()> on_read;
};

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string n = std::to_string(i);
    text += "Line " + std::string(3 - n.size(), '0') + n + "\r\n";
  }
  return text;
}

class FileDisplayTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    // Mid-morning: the status line's page timer, never started, has run out.
    drive.clock.set(DosDate{2026, 12, 22}, 10, 0, 0);
    set_time_left_minutes(120);
    open_door_to_caller();
    drive.system.keyboard = &keyboard;
    clear_screen();
    goto_xy(1, 1);
  }

  // The local cursor's row (absolute) as text.
  std::string cursor_row_text() const { return row_text(drive.screen.cursor_row()); }
  bool prompt_shown() const { return cursor_row_text().rfind("MORE [Y,n,=]", 0) != std::string::npos; }

  // Keys typed at the sysop's keyboard, each taken only while a MORE prompt
  // is on the cursor's row.
  void answer_prompts(std::string answers) {
    for (char c : answers) keyboard.keys.push_back(c);
    keyboard.ready = [this] { return prompt_shown(); };
  }

  GatedKeyboard keyboard;
};

struct PagingCase {
  const char* name;
  int start_row;
  std::string answers;
  std::vector<std::string> prompted_after;  // the last line shown at each prompt
  std::string last_line;                    // the last line shown, on row 23
};

class PagingTest : public FileDisplayTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(PagingTest, PromptsAfterEveryScreenful) {
  const PagingCase& c = GetParam();
  drive.write("LINES.TXT", numbered_lines(100));
  goto_xy(1, c.start_row);
  answer_prompts(c.answers);
  std::vector<std::string> prompted_after;
  keyboard.on_read = [&] { prompted_after.push_back(row_text(drive.screen.cursor_row() - 1)); };

  show_file("LINES.TXT");

  EXPECT_TRUE(keyboard.keys.empty()) << "answers left unread";
  EXPECT_EQ(prompted_after, c.prompted_after);
  EXPECT_EQ(row_text(23), c.last_line);
  EXPECT_EQ(row_text(24), "") << "the last prompt was not erased";
  std::string seen = received();
  size_t prompts = 0;
  for (size_t at = seen.find("MORE "); at != std::string::npos; at = seen.find("MORE ", at + 1)) ++prompts;
  EXPECT_EQ(prompts, c.prompted_after.size());
  EXPECT_NE(seen.find(c.last_line), std::string::npos);
  if (c.last_line != "Line 100") {
    const int next = std::stoi(c.last_line.substr(5)) + 1;
    EXPECT_EQ(seen.find(numbered_lines(next).substr(static_cast<size_t>(10 * (next - 1)))), std::string::npos)
        << "a stopped display went on";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PagingTest,
    ::testing::Values(
        PagingCase{"enter_goes_on", 1, "\r\r\r\r", {"Line 023", "Line 046", "Line 069", "Line 092"}, "Line 100"},
        PagingCase{"y_goes_on", 1, "yYyY", {"Line 023", "Line 046", "Line 069", "Line 092"}, "Line 100"},
        PagingCase{"equals_shows_the_rest", 1, "=", {"Line 023"}, "Line 100"},
        PagingCase{"equals_at_the_second_prompt", 1, "\r=", {"Line 023", "Line 046"}, "Line 100"},
        PagingCase{"n_stops", 1, "N", {"Line 023"}, "Line 023"},
        PagingCase{"n_at_the_third_prompt", 1, "\ryn", {"Line 023", "Line 046", "Line 069"}, "Line 069"},
        // Started low on the screen, the first screenful is what fits below.
        PagingCase{"started_on_row_20", 20, "=", {"Line 004"}, "Line 100"}),
    testing::CaseName());

// A paged file on a caller's screen of 24 or 25 rows. While the door is
// active the sysop's window is 24 rows, the status line below it (or its
// empty row when the line is off). A 25-row caller scrolls one line later
// than the window, and from then on shows the window's rows one row lower:
// its line feeds and the returns to column 1 move along its own rows, so
// every line lands on the row below the one before, never back on the
// window's row.
struct CallerRowsCase {
  const char* name;
  int caller_rows;
  bool status_line;
};

class CallerRowsTest : public FileDisplayTest, public ::testing::WithParamInterface<CallerRowsCase> {};

TEST_P(CallerRowsTest, PagedFileReachesTheCallerLineByLine) {
  const CallerRowsCase& c = GetParam();
  door_state().status_line_on = c.status_line;
  refresh_status_line();
  const int window_rows = drive.screen.win_bottom() - drive.screen.win_top() + 1;
  ASSERT_EQ(window_rows, 24);
  drive.write("LINES.TXT", numbered_lines(100));
  answer_prompts("YYYY");
  testing::VtermScreen vterm(c.caller_rows);

  show_file("LINES.TXT");

  EXPECT_TRUE(keyboard.keys.empty()) << "answers left unread";
  vterm.feed(received());
  const int offset = c.caller_rows - window_rows;
  for (int row = std::max(1, 1 - offset); row <= window_rows && row + offset <= c.caller_rows; ++row)
    EXPECT_EQ(vterm.row_text(row + offset), row_text(row)) << "local row " << row << "\n" << vterm.text();
  EXPECT_EQ(vterm.cursor_row(), drive.screen.cursor_row() + offset);
  EXPECT_EQ(vterm.cursor_col(), drive.screen.cursor_col());
  // Every row of the caller above its cursor holds the line after the one
  // above it, up to the file's last.
  const int last = vterm.cursor_row() - 1;
  for (int row = 1; row <= last; ++row)
    EXPECT_EQ(vterm.row_text(row),
              numbered_lines(100 - last + row).substr(static_cast<size_t>(10 * (99 - last + row)), 8))
        << "caller row " << row << "\n"
        << vterm.text();
}

INSTANTIATE_TEST_SUITE_P(Screens, CallerRowsTest,
                         ::testing::Values(CallerRowsCase{"rows_24_status_line", 24, true},
                                           CallerRowsCase{"rows_25_status_line", 25, true},
                                           CallerRowsCase{"rows_25_no_status_line", 25, false}),
                         testing::CaseName());

struct AbortKeyCase {
  const char* name;
  char key;
};

class AbortKeyTest : public FileDisplayTest, public ::testing::WithParamInterface<AbortKeyCase> {};

// The keys are looked at before each step of the display: a run of plain
// characters on one row, or a single other byte.
TEST_P(AbortKeyTest, StopsBeforeTheNextStepAndRestoresColours) {
  drive.write("ABORT.TXT", ctl("^PC1EAAAAX\bBBBB\r\nnext line\r\n"));
  keyboard.keys.push_back(GetParam().key);
  // The key is pressed once the X is on the screen.
  keyboard.ready = [this] {
    int col = drive.screen.cursor_col();
    return col > 1 && drive.screen.at(col - 1, drive.screen.cursor_row()).ch == 'X';
  };

  show_file("ABORT.TXT");

  EXPECT_TRUE(keyboard.keys.empty());
  EXPECT_EQ(row_text(1), "AAAAX");
  std::string seen = received();
  EXPECT_NE(seen.find("AAAAX"), std::string::npos);
  EXPECT_EQ(seen.find('B'), std::string::npos);
  EXPECT_EQ(get_colours().background, 0);
  EXPECT_EQ(get_colours().foreground, 7);
  EXPECT_EQ(drive.screen.text_attr(), 0x07);
  // The caller is sent grey on black after everything else.
  const std::string grey = "\x1b[0m\x1b[40m\x1b[37m";
  ASSERT_GE(seen.size(), grey.size());
  EXPECT_EQ(seen.substr(seen.size() - grey.size()), grey);
}

INSTANTIATE_TEST_SUITE_P(Keys, AbortKeyTest,
                         ::testing::Values(AbortKeyCase{"ctrl_c", 3}, AbortKeyCase{"ctrl_q", 17},
                                           AbortKeyCase{"ctrl_s", 19}),
                         testing::CaseName());

struct NonStopAbortCase {
  const char* name;
  int lines;      // in the file
  int last_line;  // on the screen when Ctrl-C is pressed
  bool runs;      // output in runs, or byte by byte
};

class NonStopAbortTest : public FileDisplayTest, public ::testing::WithParamInterface<NonStopAbortCase> {};

// Non-stop, an abort key looked for before a line stops the display there:
// the caller has had every line up to it, however the lines were gathered
// for sending, and nothing after it.
TEST_P(NonStopAbortTest, TheCallerHasEveryLineBeforeTheKey) {
  const NonStopAbortCase& c = GetParam();
  drive.write("LONG.TXT", numbered_lines(c.lines));
  const std::string last = numbered_lines(c.last_line).substr(numbered_lines(c.last_line - 1).size());
  const std::string next = numbered_lines(c.last_line + 1).substr(numbered_lines(c.last_line).size());
  keyboard.keys = {'=', 3};
  keyboard.ready = [&] {
    if (keyboard.keys.front() == '=') return prompt_shown();
    return drive.screen.cursor_col() == 1 && row_text(drive.screen.cursor_row() - 1) + "\r\n" == last;
  };

  {
    testing::OutputInRuns in_runs(c.runs);
    show_file("LONG.TXT");
  }

  EXPECT_TRUE(keyboard.keys.empty());
  const std::string seen = received();
  EXPECT_NE(seen.find(last), std::string::npos);
  EXPECT_EQ(seen.find(next.substr(0, next.size() - 2)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, NonStopAbortTest,
                         ::testing::Values(NonStopAbortCase{"early", 100, 40, true},
                                           NonStopAbortCase{"after_many_lines", 999, 900, true},
                                           NonStopAbortCase{"early_byte_by_byte", 100, 40, false},
                                           NonStopAbortCase{"after_many_lines_byte_by_byte", 999, 900, false}),
                         testing::CaseName());

struct NonStopTimeUpCase {
  const char* name;
  bool status_line;
};

class NonStopTimeUpTest : public FileDisplayTest, public ::testing::WithParamInterface<NonStopTimeUpCase> {};

// Non-stop, the time limit running out while a line is shown ends the run
// at that line's guards: the caller has had the lines before it, however
// their copies were gathered for sending, and not that line.
TEST_P(NonStopTimeUpTest, TheCallerHasTheLinesBeforeTheGuardsThatStopped) {
  set_log_file("ZOLT.LOG");
  door_state().status_line_on = GetParam().status_line;
  set_time_left_seconds(600);
  drive.write("LONG.TXT", numbered_lines(999));
  keyboard.keys = {'=', 'x'};  // the x is never taken: the keys are looked at
  bool time_up = false;
  keyboard.ready = [&] {
    if (keyboard.keys.front() == '=') return prompt_shown();
    // Once line 900 is shown, the time runs out before the next line's guards.
    if (!time_up && drive.screen.cursor_col() == 1 && row_text(drive.screen.cursor_row() - 1) == "Line 900") {
      time_up = true;
      drive.clock.advance_ms(601000);
    }
    return false;
  };

  EXPECT_EQ(testing::ending_code([] { show_file("LONG.TXT"); }), 0);

  EXPECT_TRUE(time_up);
  EXPECT_NE(drive.read("ZOLT.LOG").find("(*** Time limit exceeded ***)"), std::string::npos);
  const std::string seen = received();
  EXPECT_NE(seen.find("Line 900\r\n"), std::string::npos);
  EXPECT_EQ(seen.find("Line 901"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, NonStopTimeUpTest,
                         ::testing::Values(NonStopTimeUpCase{"status_line", true},
                                           NonStopTimeUpCase{"no_status_line", false}),
                         testing::CaseName());

// At a MORE prompt an abort key from the caller is a key the prompt's
// choice ignores: it stops nothing, and the answer after it goes on.
TEST_F(FileDisplayTest, AnAbortKeyAtTheMorePromptStopsNothing) {
  drive.write("LINES.TXT", numbered_lines(40));
  // The first bytes reach the line when the prompt waits for its key.
  caller.send_when_written(1, "\x03\r");
  show_file("LINES.TXT");
  const std::string got = received();
  const size_t prompt = got.find("MORE");
  const size_t next = got.find("Line 024");
  ASSERT_NE(prompt, std::string::npos);
  ASSERT_NE(next, std::string::npos) << got;
  // The prompt was erased for the caller too, before the display went on.
  EXPECT_NE(got.substr(prompt, next - prompt).find("\x1b[0K"), std::string::npos) << got;
  EXPECT_NE(got.find("Line 040"), std::string::npos) << got;
  EXPECT_FALSE(port_char_ready());  // both keys were the prompt's
}

TEST_F(FileDisplayTest, OtherKeysDuringTheDisplayAreDropped) {
  drive.write("KEYS.TXT", "abc\r\ndef\r\n");
  keyboard.keys = {'x', 'q', ' '};
  show_file("KEYS.TXT");
  EXPECT_TRUE(keyboard.keys.empty());
  EXPECT_EQ(row_text(1), "abc");
  EXPECT_EQ(row_text(2), "def");
}

// Each file shown from the top of a cleared screen: the caller's screen in
// libvterm must be the local screen, and the listed cells must hold.
struct ShownCell {
  int col, row;
  char ch;
  uint8_t attr;
};

struct BothSidesCase {
  const char* name;
  std::string file;
  bool backquote_hook;
  std::vector<ShownCell> cells;
  std::string passed_unchanged;  // bytes the caller must receive as they are
};

class BothSidesTest : public FileDisplayTest, public ::testing::WithParamInterface<BothSidesCase> {};

TEST_P(BothSidesTest, CallerSeesTheLocalScreen) {
  const BothSidesCase& c = GetParam();
  if (c.backquote_hook) door_state().character_hook = BackquoteHook{};
  drive.write("SHOW.ANS", c.file);
  testing::VtermScreen vterm;

  show_file("SHOW.ANS");

  std::string seen = received();
  vterm.feed(seen);
  EXPECT_EQ(testing::first_difference(drive.screen, vterm, kScreenRows - 1), "");
  for (const ShownCell& cell : c.cells) {
    EXPECT_EQ(drive.screen.at(cell.col, cell.row).ch, static_cast<uint8_t>(cell.ch))
        << "column " << cell.col << ", row " << cell.row;
    EXPECT_EQ(drive.screen.at(cell.col, cell.row).attr, cell.attr) << "column " << cell.col << ", row " << cell.row;
  }
  if (!c.passed_unchanged.empty()) {
    EXPECT_NE(seen.find(c.passed_unchanged), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BothSidesTest,
    ::testing::Values(BothSidesCase{"bare_line_feeds",
                                    "first\nsecond\nthird\n",
                                    false,
                                    {{1, 1, 'f', 0x07}, {1, 2, 's', 0x07}, {1, 3, 't', 0x07}, {6, 3, ' ', 0x07}},
                                    ""},
                      BothSidesCase{"cr_lf_lines",
                                    "first\r\nsecond\r\n\r\nfourth",
                                    false,
                                    {{1, 2, 's', 0x07}, {1, 3, ' ', 0x07}, {1, 4, 'f', 0x07}},
                                    ""},
                      BothSidesCase{"control_codes",
                                    ctl("^PC0EYellow ^PC1FWhite on blue^PC07\r\n^PX10^PC8Cblink^P") + "C07\r\n",
                                    false,
                                    {{1, 1, 'Y', 0x0E}, {8, 1, 'W', 0x1F}, {10, 2, 'b', 0x8C}},
                                    ""},
                      BothSidesCase{"host_colour_codes",
                                    "`2Green `4red\r\n`7grey\r\n",
                                    true,
                                    {{1, 1, 'G', 0x02}, {7, 1, 'r', 0x04}, {1, 2, 'g', 0x07}},
                                    ""},
                      BothSidesCase{"raw_ansi",
                                    "\x1b[1;31mRed\x1b[0m plain\r\n\x1b[3;5HThere\r\n",
                                    false,
                                    {{1, 1, 'R', 0x0C}, {5, 1, 'p', 0x07}, {5, 3, 'T', 0x07}},
                                    "\x1b[1;31mRed\x1b[0m plain"},
                      BothSidesCase{"ctrl_z_ends_the_file",
                                    "shown\r\n\x1ahidden\r\n",
                                    false,
                                    {{1, 1, 's', 0x07}, {1, 2, ' ', 0x07}},
                                    ""}),
    testing::CaseName());

struct MissingCase {
  const char* name;
  std::string file_name;
  std::string shown_name;
};

class MissingFileTest : public FileDisplayTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFileTest, ShowsTheMessageAndReturns) {
  keyboard.keys = {'x'};
  show_file(GetParam().file_name);
  EXPECT_EQ(keyboard.keys.size(), 1u) << "a missing file waited for a key";
  EXPECT_NE(received().find("File " + GetParam().shown_name + " missing - please inform sysop\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Names, MissingFileTest,
    ::testing::Values(MissingCase{"name_unchanged", "c:\\bulletin\\ZoltLog1.Ans", "c:\\bulletin\\ZoltLog1.Ans"},
                      MissingCase{"cut_at_79", "C:\\" + std::string(90, 'D'), "C:\\" + std::string(76, 'D')}),
    testing::CaseName());

TEST_F(FileDisplayTest, IdleHookIsOffDuringTheDisplayAndBackAfterwards) {
  drive.write("IDLE.TXT", numbered_lines(3));
  int calls = 0;
  door_state().idle_hook = [&calls] { ++calls; };
  show_file("IDLE.TXT");
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(door_state().idle_hook);
  door_state().idle_hook();
  EXPECT_EQ(calls, 1);
}

// A caller whose line takes nothing for now: what is queued at the end of
// the file is the file's last screen and must still reach the caller; a
// stopped display drops it.
TEST_F(FileDisplayTest, FileEndReachesASlowCaller) {
  drive.write("SLOW.TXT", numbered_lines(5));
  caller.set_write_limit(0);
  show_file("SLOW.TXT");
  caller.set_write_limit(MemoryConnection::kUnlimited);
  EXPECT_NE(received().find("Line 005"), std::string::npos);
}

TEST_F(FileDisplayTest, StoppedDisplayDropsWhatTheCallerHasNotTaken) {
  drive.write("SLOW.TXT", numbered_lines(5));
  keyboard.keys.push_back(key::CtrlC);
  keyboard.ready = [this] { return row_text(3) == "Line 003"; };
  caller.set_write_limit(0);
  show_file("SLOW.TXT");
  caller.set_write_limit(MemoryConnection::kUnlimited);
  std::string seen = received();
  EXPECT_EQ(seen.find("Line 00"), std::string::npos);
  EXPECT_NE(seen.find("\x1b[37m"), std::string::npos) << "the colours were not sent after the drop";
}

// A caller who asks for the rest of a long file non-stop and then takes
// nothing more: once the line has taken nothing for 30 seconds the caller
// is gone, and the run ends at once through the carrier-loss stop instead
// of waiting 30 seconds for every later byte.
TEST_F(FileDisplayTest, ACallerWhoStopsReadingIsALostCarrier) {
  set_log_file("ZOLT.LOG");
  std::string long_text;
  for (int i = 0; i < 50; ++i) long_text += numbered_lines(100);
  drive.write("LONG.TXT", long_text);
  caller.send_from_caller("=");  // non-stop at the first MORE prompt
  caller.set_write_limit(0);
  const int64_t start = drive.clock.waited_ms();
  int code = -1;
  try {
    show_file("LONG.TXT");
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_NE(drive.read("ZOLT.LOG").find("Carrier Dropped, returning to BBS."), std::string::npos)
      << drive.read("ZOLT.LOG");
  // The 30 seconds of the give-up and the fatal stop's wait, no more.
  EXPECT_LT(drive.clock.waited_ms() - start, 40000);
  EXPECT_GE(drive.clock.waited_ms() - start, 30000);
}

// An existing file that cannot be opened (here: every file handle taken)
// ends the program through the run-time error exit.
TEST_F(FileDisplayTest, FileThatCannotBeOpenedIsARuntimeError) {
  drive.write("BULLETIN.ANS", "text");
  std::vector<int> taken;
  for (DosResult<int> r; (r = drive.fs().open("BULLETIN.ANS", OpenMode::Read)).ok();) taken.push_back(r.value);
  ASSERT_FALSE(taken.empty());
  const int code = testing::ending_code([] { show_file("BULLETIN.ANS"); });
  for (int h : taken) drive.fs().close(h);
  EXPECT_EQ(code, runtime_error_exit_code());
  EXPECT_EQ(received().find("text"), std::string::npos);
}

struct AnswerCase {
  const char* name;
  std::string keys;
  char answer;
};

class MorePromptTest : public FileDisplayTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MorePromptTest, MapsEachKeyToItsAnswer) {
  for (char c : GetParam().keys) keyboard.keys.push_back(c);
  EXPECT_EQ(more_prompt(false, ""), GetParam().answer);
  EXPECT_TRUE(keyboard.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, MorePromptTest,
                         ::testing::Values(AnswerCase{"y", "y", 'Y'}, AnswerCase{"enter", "\r", 'Y'},
                                           AnswerCase{"n", "n", 'N'}, AnswerCase{"equals", "=", '='},
                                           AnswerCase{"other_keys_wait", "xq N", 'N'}),
                         testing::CaseName());

TEST_F(FileDisplayTest, CentredPromptIsErasedAndCursorAndColoursComeBack) {
  door_write(ctl("^PC1E^PY10^PX07"));
  std::string at_key;
  keyboard.keys = {'y'};
  keyboard.on_read = [&] { at_key = cursor_row_text(); };
  testing::VtermScreen vterm;

  EXPECT_EQ(more_prompt(true, ""), 'Y');

  EXPECT_EQ(at_key, std::string(33, ' ') + "MORE [Y,n,=]");
  EXPECT_EQ(current_column(), 7);
  EXPECT_EQ(current_row(), 10);
  EXPECT_EQ(get_colours().background, 1);
  EXPECT_EQ(get_colours().foreground, 14);
  EXPECT_EQ(row_text(10), "");
  vterm.feed(received());
  EXPECT_EQ(testing::first_difference(drive.screen, vterm, kScreenRows - 1), "");
}

TEST_F(FileDisplayTest, GivenPromptIsShownInsteadOfTheDefault) {
  std::string at_key;
  keyboard.keys = {'='};
  keyboard.on_read = [&] { at_key = cursor_row_text(); };
  EXPECT_EQ(more_prompt(false, ctl("^PC0AMore?")), '=');
  EXPECT_EQ(at_key, "More?");
}

// The prompt's row is deleted on the local screen only: the rows below it
// move up there, while the caller's rows stay.
TEST_F(FileDisplayTest, PromptRowIsDeletedLocally) {
  door_write(ctl("^PY11^PX01first below^PY12^PX01second below^PY10^PX01"));
  keyboard.keys = {'y'};
  testing::VtermScreen vterm;
  more_prompt(false, "");
  vterm.feed(received());
  EXPECT_EQ(row_text(10), "");
  EXPECT_EQ(row_text(11), "second below");
  EXPECT_EQ(row_text(12), "");
  EXPECT_EQ(vterm.cell(1, 11).ch, U'f');
  EXPECT_EQ(vterm.cell(1, 12).ch, U's');
  EXPECT_EQ(row_text(24), "") << "an empty row enters at the window's bottom";
}

}  // namespace
}  // namespace zolt
