#include "door/prompts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "door/call_guards.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/ending_code.h"
#include "support/fake_clock.h"

namespace zolt {
namespace {

using testing::DoorTest;
using testing::ending_code;

// A caller whose bytes arrive at set times on the fake clock, so a sequence
// can be split over several reads and waits.
class ScheduledConnection final : public Connection {
 public:
  // `drop_wakes`: the line stands for one whose hang-up wakes a wait (a
  // socket), not a serial line whose carrier must be looked at.
  ScheduledConnection(FakeClock& clock, std::vector<std::pair<int, std::string>> schedule, bool drop_wakes = false)
      : clock_(clock), start_(now()), drop_wakes_(drop_wakes) {
    for (auto& [ms, bytes] : schedule) pending_.push_back({start_ + ms, bytes});
  }
  size_t read_some(std::span<uint8_t> into) override {
    if (pending_.empty() || pending_.front().first > now() || into.empty()) return 0;
    std::string& bytes = pending_.front().second;
    into[0] = static_cast<uint8_t>(bytes[0]);  // one byte per read
    bytes.erase(0, 1);
    if (bytes.empty()) pending_.pop_front();
    return 1;
  }
  size_t write_some(std::span<const uint8_t> bytes) override { return bytes.size(); }
  int wait_handle() const override { return -1; }
  bool drop_wakes_wait() const override { return drop_wakes_; }
  bool hung_up() override { return false; }

 private:
  int64_t now() const { return int64_t{clock_.bios_ticks()} * 86400000 / kTicksPerDay; }
  FakeClock& clock_;
  int64_t start_;
  bool drop_wakes_;
  std::deque<std::pair<int64_t, std::string>> pending_;
};

class KeysTest : public DoorTest {
 protected:
  void open_scheduled(std::vector<std::pair<int, std::string>> schedule, bool drop_wakes = false) {
    connection_factory() = [this, schedule, drop_wakes](const std::string&,
                                                        std::string&) -> std::unique_ptr<Connection> {
      return std::make_unique<ScheduledConnection>(drive.clock, schedule, drop_wakes);
    };
    open_door_to_caller();
  }
  std::string keys(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += get_key();
    return s;
  }
};

TEST_F(KeysTest, CallerCursorKeysBecomeExtendedKeys) {
  open_scheduled({{0, "\x1b[A\x1b[b\x1b[C\x1b[Dx"}});
  EXPECT_EQ(keys(9), std::string("\0H\0P\0M\0Kx", 9));
}

TEST_F(KeysTest, SequenceSplitOverReadsStillFormsOneKey) {
  // ESC, then "[" one tick later, then "A" within the five-tick wait.
  open_scheduled({{0, "\x1b"}, {50, "["}, {250, "A"}});
  EXPECT_EQ(keys(2), std::string("\0H", 2));
}

struct LoneEscCase {
  const char* name;
  std::vector<std::pair<int, std::string>> schedule;
  std::string expected;
};

class LoneEscTest : public KeysTest, public ::testing::WithParamInterface<LoneEscCase> {};

TEST_P(LoneEscTest, GivesEscapeAndTheKeyWaitGoesOn) {
  open_scheduled(GetParam().schedule);
  EXPECT_EQ(keys(static_cast<int>(GetParam().expected.size())), GetParam().expected);
  EXPECT_EQ(port_status(), 0);  // a time-out is not a line error
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LoneEscTest,
    ::testing::Values(LoneEscCase{"esc_alone", {{0, "\x1b"}, {1000, "y"}}, "\x1by"},
                      LoneEscCase{"esc_bracket_alone", {{0, "\x1b["}, {1000, "y"}}, "\x1by"},
                      LoneEscCase{"late_bracket_is_a_key", {{0, "\x1b"}, {300, "[A"}}, "\x1b[A"},
                      LoneEscCase{"esc_other_drops_esc", {{0, "\x1bq"}}, "q"},
                      LoneEscCase{"ss3_alone", {{0, "\x1bO"}, {1000, "y"}}, "\x1by"},
                      LoneEscCase{"cut_off_sequence_is_dropped", {{0, "\x1b[1;5"}, {1000, "y"}}, "y"}),
    testing::CaseName());

// What a terminal's key sequence gives: the cursor keys in both forms, with
// and without modifiers, become the extended key; every other sequence is
// read whole and gives nothing. Each case ends with an "x" typed after the
// sequence, which must be the next key: no byte of the sequence is left.
struct SequenceCase {
  const char* name;
  std::string bytes;
  std::string keys;
};

class SequenceKeyTest : public KeysTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceKeyTest, IsOneKeyOrNone) {
  open_scheduled({{0, GetParam().bytes + "x"}});
  const std::string expected = GetParam().keys + "x";
  EXPECT_EQ(keys(static_cast<int>(expected.size())), expected);
  EXPECT_TRUE(door_state().pending_keys.empty());
  EXPECT_EQ(port_status(), 0);
}

const std::string kUp("\0H", 2), kDown("\0P", 2), kRight("\0M", 2), kLeft("\0K", 2);

INSTANTIATE_TEST_SUITE_P(
    Keys, SequenceKeyTest,
    ::testing::Values(
        SequenceCase{"csi_up", "\x1b[A", kUp}, SequenceCase{"ss3_down", "\x1bOB", kDown},
        SequenceCase{"ctrl_up", "\x1b[1;5A", kUp}, SequenceCase{"shift_right", "\x1b[1;2C", kRight},
        SequenceCase{"alt_left_ss3", "\x1bO3D", kLeft}, SequenceCase{"lower_case_final", "\x1b[b", kDown},
        SequenceCase{"esc_before_a_sequence", "\x1b\x1b[C", kRight}, SequenceCase{"page_down", "\x1b[6~", ""},
        SequenceCase{"page_up", "\x1b[5~", ""}, SequenceCase{"home_vt220", "\x1b[1~", ""},
        SequenceCase{"home_xterm", "\x1b[H", ""}, SequenceCase{"home_ss3", "\x1bOH", ""},
        SequenceCase{"end_xterm", "\x1b[F", ""}, SequenceCase{"end_vt220", "\x1b[4~", ""},
        SequenceCase{"insert", "\x1b[2~", ""}, SequenceCase{"delete", "\x1b[3~", ""}, SequenceCase{"f1", "\x1bOP", ""},
        SequenceCase{"f5", "\x1b[15~", ""}, SequenceCase{"f12_shifted", "\x1b[24;2~", ""},
        SequenceCase{"shift_tab", "\x1b[Z", ""}, SequenceCase{"ctrl_page_down", "\x1b[6;5~", ""},
        SequenceCase{"private_parameters", "\x1b[?1;2c", ""}, SequenceCase{"intermediate_byte", "\x1b[1 q", ""},
        SequenceCase{"bracketed_paste", "\x1b[200~hi\x1b[201~", "hi"},
        SequenceCase{"control_byte_abandons_it", "\x1b[12\r", "\r"},
        SequenceCase{"new_esc_abandons_it", "\x1b[1;\x1b[D", kLeft},
        SequenceCase{"esc_without_end", std::string(200, '\x1b'), ""},
        SequenceCase{"parameters_without_end", "\x1b[" + std::string(40, ';') + "A", kUp},
        // At most 64 bytes from the ESC to the final byte; a longer
        // sequence is read to its end and gives nothing, over as
        // many key reads as it takes.
        SequenceCase{"longest_kept", "\x1b[" + std::string(61, ';') + "A", kUp},
        SequenceCase{"one_byte_past_the_longest", "\x1b[" + std::string(62, ';') + "A", ""},
        SequenceCase{"far_past_the_longest", "\x1b[" + std::string(100, ';') + "A", ""},
        SequenceCase{"past_the_longest_over_reads", "\x1b[" + std::string(300, '1') + "~", ""},
        SequenceCase{"ss3_past_the_longest", "\x1bO" + std::string(70, '5') + "D", ""},
        SequenceCase{"past_the_longest_control_byte", "\x1b[" + std::string(100, ';') + "\r", "\r"},
        SequenceCase{"past_the_longest_then_new_one", "\x1b[" + std::string(100, ';') + "\x1b[C", kRight},
        SequenceCase{"longest_counts_from_last_esc", std::string(30, '\x1b') + "[" + std::string(61, ';') + "B", kDown},
        SequenceCase{"escs_to_a_key_read_end", std::string(64, '\x1b') + "[A", kUp},
        SequenceCase{"escs_past_a_key_read_end", std::string(65, '\x1b') + "[D", kLeft},
        SequenceCase{"escs_over_many_key_reads", std::string(63, '\x1b') + "[" + std::string(64, '\x1b') + "[C",
                     kRight}),
    testing::CaseName());

// A sequence that goes on past a key read (64 bytes) keeps its waits: a byte
// within the wait goes on with it, a silence ends it as it would end a
// short one (a lone ESC gives ESC, a cut-off sequence nothing).
class SequenceOverKeyReadsTest : public KeysTest, public ::testing::WithParamInterface<LoneEscCase> {};

TEST_P(SequenceOverKeyReadsTest, KeepsTheWaitsOfTheSequence) {
  open_scheduled(GetParam().schedule);
  EXPECT_EQ(keys(static_cast<int>(GetParam().expected.size())), GetParam().expected);
  EXPECT_TRUE(door_state().pending_keys.empty());
  EXPECT_EQ(port_status(), 0);
}

const std::string kLongParameters = "\x1b[" + std::string(100, ';');
const std::string kEscsToAKeyReadEnd(64, '\x1b');

INSTANTIATE_TEST_SUITE_P(
    Keys, SequenceOverKeyReadsTest,
    ::testing::Values(
        LoneEscCase{"past_the_longest_cut_off", {{0, kLongParameters}, {1000, "y"}}, "y"},
        LoneEscCase{"past_the_longest_final_in_time", {{0, kLongParameters}, {200, "A"}, {1000, "y"}}, "y"},
        LoneEscCase{"past_the_longest_final_too_late", {{0, kLongParameters}, {1000, "Ay"}}, "Ay"},
        LoneEscCase{"parameters_in_time_reach_the_longest",
                    {{0, "\x1b[" + std::string(40, ';')}, {200, std::string(40, ';') + "C"}, {1000, "y"}},
                    "y"},
        LoneEscCase{"last_esc_alone", {{0, kEscsToAKeyReadEnd}, {1000, "y"}}, "\x1by"},
        LoneEscCase{"last_esc_then_bracket_in_time", {{0, kEscsToAKeyReadEnd}, {50, "[A"}}, kUp},
        LoneEscCase{"last_esc_then_bracket_too_late", {{0, kEscsToAKeyReadEnd}, {300, "[A"}}, "\x1b[A"}),
    testing::CaseName());

// An ESC that ends a key read is the caller's key at the end of its wait,
// not only once another byte comes.
TEST_F(KeysTest, EscEndingAKeyReadIsAKeyAtTheEndOfItsWait) {
  open_scheduled({{0, kEscsToAKeyReadEnd}, {50, "\x1b"}, {60000, "y"}});
  const int32_t start = drive.clock.bios_ticks();
  EXPECT_EQ(keys(1), "\x1b");
  EXPECT_LT(drive.clock.bios_ticks() - start, 18);  // a second: long before the "y"
  EXPECT_EQ(keys(1), "y");
}

// The caller's Right arrow at a hot-key choice, in every form a terminal
// sends it, gives "M" (More Places at the main menu); every other extended
// key chooses nothing, even when the set holds its scan code's letter. Each
// case ends with a "q" typed after the key.
struct CallerChoiceCase {
  const char* name;
  std::string bytes;
  std::string keys;
  char expected;
};

class CallerChoiceTest : public KeysTest, public ::testing::WithParamInterface<CallerChoiceCase> {};

TEST_P(CallerChoiceTest, RightArrowChoosesMAndNoOtherExtendedKeyChooses) {
  open_scheduled({{0, GetParam().bytes + "q"}});
  EXPECT_EQ(choose_key(' ', GetParam().keys, ""), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, CallerChoiceTest,
                         ::testing::Values(CallerChoiceCase{"csi_right", "\x1b[C", "12IMQV", 'M'},
                                           CallerChoiceCase{"ss3_right", "\x1bOC", "12IMQV", 'M'},
                                           CallerChoiceCase{"ctrl_right", "\x1b[1;5C", "12IMQV", 'M'},
                                           CallerChoiceCase{"shift_right_ss3", "\x1bO2C", "12IMQV", 'M'},
                                           CallerChoiceCase{"lower_case_right", "\x1b[c", "12IMQV", 'M'},
                                           CallerChoiceCase{"right_outside_the_set", "\x1b[C", "YNQ", 'Q'},
                                           CallerChoiceCase{"up_is_not_h", "\x1b[A", "HQ", 'Q'},
                                           CallerChoiceCase{"down_is_not_p", "\x1bOB", "PQ", 'Q'},
                                           CallerChoiceCase{"left_is_not_k", "\x1b[1;3D", "KQ", 'Q'},
                                           CallerChoiceCase{"page_down_gives_nothing", "\x1b[6~", "12IMQV", 'Q'},
                                           CallerChoiceCase{"home_gives_nothing", "\x1b[1~", "12IMQV", 'Q'}),
                         testing::CaseName());

TEST_F(KeysTest, KeyboardTimeoutEndsTheCall) {
  open_scheduled({});
  door_state().key_timeout = 30;
  set_log_file("ZOLT.LOG");
  EXPECT_EQ(ending_code([] { get_key(); }), 0);
  EXPECT_NE(drive.read("ZOLT.LOG").find("Keyboard Timeout!"), std::string::npos);
  EXPECT_GE(drive.clock.waited_ms(), 30000);
  EXPECT_LT(drive.clock.waited_ms(), 33000);
}

// An idle key wait sleeps until something is due instead of waking every
// tick: the keyboard time-out, the status line's clock (once a second while
// it is shown), and at the longest a second for the carrier.
struct IdleSleepCase {
  const char* name;
  bool status_line_on;
  bool drop_wakes;      // the line's hang-up wakes the wait (a socket)
  bool screen_drawn;    // the sysop's screen is drawn (the tty console)
  uint64_t most_waits;  // over the 30 seconds to the keyboard time-out
};

class IdleSleepTest : public KeysTest, public ::testing::WithParamInterface<IdleSleepCase> {};

TEST_P(IdleSleepTest, WakesOnlyWhenSomethingIsDue) {
  drive.front.drawn = GetParam().screen_drawn;
  open_scheduled({}, GetParam().drop_wakes);
  door_state().key_timeout = 30;
  door_state().status_line_on = GetParam().status_line_on;
  const uint64_t before = drive.clock.waits();
  EXPECT_EQ(ending_code([] { get_key(); }), 0);
  EXPECT_GE(drive.clock.waited_ms(), 30000);
  EXPECT_LE(drive.clock.waits() - before, GetParam().most_waits);
}

// The fatal stop's own wait adds a few. A line whose drop wakes no wait is
// looked at every second; the clock is kept only on a drawn screen.
INSTANTIATE_TEST_SUITE_P(Cases, IdleSleepTest,
                         ::testing::Values(IdleSleepCase{"status_line_off", false, false, true, 30 + 5},
                                           IdleSleepCase{"status_line_on", true, false, true, 2 * 30 + 5},
                                           IdleSleepCase{"socket_status_line_off", false, true, true, 2 + 5},
                                           IdleSleepCase{"socket_status_line_on_drawn", true, true, true, 2 * 30 + 5},
                                           IdleSleepCase{"socket_status_line_on_headless", true, true, false, 2 + 5},
                                           IdleSleepCase{"serial_status_line_on_headless", true, false, false, 30 + 5}),
                         testing::CaseName());

TEST_F(KeysTest, SleepingDoorKeepsTheStatusClockCurrent) {
  open_scheduled({{5000, "x"}});
  set_time_left_seconds(2707);
  EXPECT_EQ(get_key(), 'x');
  const int32_t s = seconds_left();
  ASSERT_LT(s, 2707 - 4);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%4d:%02d", s / 60, s % 60);
  EXPECT_EQ(status_time_text(), expected);
}

// A local door whose keyboard can never give a key ends as on a keyboard
// time-out instead of waiting for ever; a sysop command (door inactive)
// ends too. Keys typed before the end are still read.
TEST_F(KeysTest, EndedLocalKeyboardEndsTheWait) {
  drive.keyboard.type("a");
  drive.keyboard.end_when_empty();
  set_active(true);
  set_log_file("ZOLT.LOG");
  EXPECT_EQ(get_key(), 'a');
  EXPECT_EQ(ending_code([] { get_key(); }), 0);
  EXPECT_NE(drive.read("ZOLT.LOG").find("Keyboard Timeout!"), std::string::npos);

  set_active(false);
  EXPECT_EQ(ending_code([] { get_key(); }), 0);
}

// A keyboard whose one key is typed at a set time on the fake clock.
class LateKeyboard final : public Keyboard {
 public:
  LateKeyboard(FakeClock& clock, int32_t at_tick, uint8_t key) : clock_(clock), at_(at_tick), key_(key) {}
  bool key_pressed() override { return !taken_ && clock_.bios_ticks() >= at_; }
  uint8_t read_key() override {
    taken_ = true;
    return key_;
  }

 private:
  FakeClock& clock_;
  int32_t at_;
  uint8_t key_;
  bool taken_ = false;
};

TEST_F(KeysTest, LocalModeHasNoKeyboardTimeout) {
  drive.clock.set(DosDate{2026, 12, 22}, 1, 0, 0);
  door_state().key_timeout = 10;
  set_active(true);  // active, but local: no port
  LateKeyboard late(drive.clock, drive.clock.bios_ticks() + ticks_from_seconds(3600), 'k');
  drive.system.keyboard = &late;
  EXPECT_EQ(get_key(), 'k');
  EXPECT_GE(drive.clock.waited_ms(), 3600 * 1000 - 100);
}

TEST_F(KeysTest, HungUpCallerAbortsTheKeyWait) {
  open_door_to_caller();
  set_log_file("ZOLT.LOG");
  caller.hang_up();
  EXPECT_EQ(ending_code([] { get_key(); }), 0);
  EXPECT_NE(drive.read("ZOLT.LOG").find("Carrier Dropped"), std::string::npos);
}

TEST_F(KeysTest, LocalExtendedKeyWhileInactiveReachesTheProgram) {
  drive.keyboard.type_extended(scan::Up);
  EXPECT_EQ(keys(2), std::string("\0H", 2));
}

TEST_F(KeysTest, SysopFunctionKeyIsConsumedWhileActive) {
  set_active(true);
  drive.keyboard.type_extended(scan::F1);
  drive.keyboard.type_extended(scan::Up);
  EXPECT_EQ(keys(2), std::string("\0H", 2));
  EXPECT_EQ(status_page(), 1);
}

struct ChooseCase {
  const char* name;
  char default_key;
  std::string keys;
  std::string typed;
  char expected;
};

class ChooseKeyTest : public DoorTest, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(ChooseKeyTest, ReturnsTheChosenKeyHavingReadEveryKeyTyped) {
  const ChooseCase& c = GetParam();
  drive.keyboard.type(c.typed);
  EXPECT_EQ(choose_key(c.default_key, c.keys, "Choose: "), c.expected);
  EXPECT_EQ(drive.keyboard.remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ChooseKeyTest,
    ::testing::Values(ChooseCase{"enter_gives_default", 'Y', "YN=", "\r", 'Y'},
                      ChooseCase{"lower_case_key_upper", 'Y', "YN=", "n", 'N'},
                      ChooseCase{"keys_outside_set_ignored", 'Y', "YN=", "xq=", '='},
                      // A cursor key's scan code is no letter typed: Down (0, "P")
                      // does not choose P, PgDn (0, "Q") does not choose Q.
                      ChooseCase{"extended_key_chooses_nothing", 'Y', "PY", std::string("\0Py", 3), 'Y'},
                      ChooseCase{"page_down_chooses_nothing", 'Y', "QY", std::string("\0Qy", 3), 'Y'},
                      // Right's scan code "M" is the one that chooses (More Places).
                      ChooseCase{"right_chooses_m", 'Q', "1IMQV", std::string("\0M", 2), 'M'},
                      ChooseCase{"right_outside_the_set_chooses_nothing", 'Y', "YN", std::string("\0My", 3), 'Y'},
                      ChooseCase{"no_default_ignores_enter", ' ', "YN", "\r\ry", 'Y'},
                      ChooseCase{"enter_in_set", ' ', "YN\r", "\r", '\r'},
                      ChooseCase{"lower_case_set_never_matches", ' ', "ynQ", "ynq", 'Q'}),
    testing::CaseName());

// A key set that takes 0 gets the extended key's 0; its scan code is the
// next key, for the caller of choose_key to read.
TEST_F(DoorTest, ChooseKeyHandsOutAnExtendedKeyItsSetTakes) {
  drive.keyboard.type(std::string("\0M", 2));
  EXPECT_EQ(choose_key(' ', std::string("M\0", 2), ""), '\0');
  EXPECT_EQ(get_key(), 'M');
}

TEST_F(DoorTest, ChooseKeyWritesALineBreakAfterAPrompt) {
  drive.screen.goto_xy(1, 2);
  drive.keyboard.type("y");
  choose_key(' ', "Y", "Go? ");
  EXPECT_EQ(row_text(2), "Go?");
  EXPECT_EQ(current_row(), 3);
  EXPECT_EQ(current_column(), 1);
}

struct EditCase {
  const char* name;
  std::string default_text;
  int max_length;
  std::string typed;
  std::string expected;
};

class EditLineTest : public DoorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineTest, GivesTheLineAsTypedOverTheDefault) {
  const EditCase& c = GetParam();
  drive.keyboard.type(c.typed);
  std::string result;
  edit_line(result, c.default_text, 5, 4, c.max_length);
  EXPECT_EQ(result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Prompts, EditLineTest,
                         ::testing::Values(EditCase{"enter_keeps_default", "ABC", 10, "\r", "ABC"},
                                           EditCase{"backspace_edits", "ABC", 10, "X\bY\r", "Y"},
                                           EditCase{"backspace_on_empty_ignored", "ABC", 10, "\b\bQ\r", "Q"},
                                           EditCase{"max_length_holds", "", 5, "abcdefgh\r", "abcde"},
                                           EditCase{"typed_control_code_is_text", "", 10, "\x10W\r", "\x10W"}),
                         testing::CaseName());

TEST_F(DoorTest, EditFieldDrawsTheFieldAndTheFinishedValue) {
  drive.screen.goto_xy(5, 4);
  drive.keyboard.type("Hi\r");
  std::string value = "ABC";
  edit_field(value, 6);
  EXPECT_EQ(value, "Hi");
  EXPECT_EQ(row_text(4), "    Hi");
  EXPECT_EQ(drive.screen.at(5, 4).attr, 0x0F);   // finished value: white on black
  EXPECT_EQ(drive.screen.at(10, 4).attr, 0x0F);  // the rest of the field blanked
  EXPECT_EQ(drive.screen.text_attr(), 0x07);     // foreground put back
  EXPECT_EQ(current_row(), 5);
}

TEST_F(DoorTest, TypedControlCodeDoesNotSwitchTheOutput) {
  drive.keyboard.type("\x10\"\r");
  const OutputTarget before = door_state().output_target;
  std::string value;
  edit_field(value, 10);
  EXPECT_EQ(door_state().output_target, before);
  door_write("after");
  EXPECT_NE(row_text(2).find("after"), std::string::npos);
}

struct NumberCase {
  const char* name;
  std::string typed;
  int32_t expected;
};

class EditNumberTest : public DoorTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(EditNumberTest, ReadsANumberInRange) {
  drive.keyboard.type(GetParam().typed);
  EXPECT_EQ(edit_number(7, 3, 2, 1, 100), GetParam().expected);
  EXPECT_EQ(drive.keyboard.remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Prompts, EditNumberTest,
                         ::testing::Values(NumberCase{"enter_keeps_value", "\r", 7},
                                           NumberCase{"typed_number", "42\r", 42},
                                           NumberCase{"out_of_range_asks_again", "250\r42\r", 42},
                                           NumberCase{"not_a_number_keeps_value", "abc\r", 7}),
                         testing::CaseName());

TEST_F(DoorTest, EditNumberShowsTheValuePadded) {
  drive.keyboard.type("\r");
  edit_number(7, 3, 2, 1, 100);
  EXPECT_EQ(row_text(2), "  007");
}

TEST_F(DoorTest, PausePromptErasesItselfAndReturnsToColumnOne) {
  set_colours(1, 14);
  drive.screen.goto_xy(20, 6);
  drive.keyboard.type(" ");
  pause_prompt();
  EXPECT_EQ(row_text(6), "");
  EXPECT_EQ(current_column(), 1);
  EXPECT_EQ(current_row(), 6);
  EXPECT_EQ(get_colours().background, 1);
  EXPECT_EQ(get_colours().foreground, 14);
}

TEST_F(DoorTest, PauseCodesWaitForAKey) {
  drive.keyboard.type("abc");
  door_write(ctl("^PP1^PP2^PP "));
  EXPECT_EQ(drive.keyboard.remaining(), 0u);
}

TEST_F(DoorTest, AskDirectoryUpperCasesAndKeepsTheAnswer) {
  std::string answer;
  drive.keyboard.type("c:\\lord\r");
  EXPECT_EQ(ask_directory("LORD", true, answer), "C:\\LORD\\");
  drive.keyboard.type("\r");
  EXPECT_EQ(ask_directory("LORD", false, answer), "C:\\LORD\\");
  EXPECT_EQ(row_text(1), "Please enter the path to your LORD directory.");
}

}  // namespace
}  // namespace zolt
