#include "door/sysop_chat.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "door/call_guards.h"
#include "door/control_text.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/fake_clock.h"
#include "support/vterm_screen.h"

namespace zolt {
namespace {

using testing::DoorTest;
using testing::VtermScreen;

// The sysop's keyboard through a chat, in order: keys, and actions that run
// when the script reaches them (the caller typing, a look at the screens).
// A pause keeps the keyboard quiet until the door has waited that long, so
// the chat reads all the caller sent before the script goes on.
class ChatScript final : public Keyboard {
 public:
  explicit ChatScript(FakeClock& clock) : clock_(clock) {}

  ChatScript& keys(std::string_view k) {
    for (char c : k) steps_.push_back(Step{static_cast<uint8_t>(c), nullptr, 0});
    return *this;
  }
  ChatScript& extended(uint8_t scan_code) {
    steps_.push_back(Step{0, nullptr, 0});
    steps_.push_back(Step{scan_code, nullptr, 0});
    return *this;
  }
  ChatScript& then(std::function<void()> action) {
    steps_.push_back(Step{0, std::move(action), 0});
    return *this;
  }
  ChatScript& pause(int ms = 500) {
    steps_.push_back(Step{0, nullptr, ms});
    return *this;
  }
  bool done() const { return steps_.empty(); }

  bool key_pressed() override {
    while (!steps_.empty()) {
      Step& s = steps_.front();
      if (s.action) {
        std::function<void()> action = std::move(s.action);
        steps_.pop_front();
        action();
      } else if (s.pause_ms > 0) {
        if (pause_until_ < 0) pause_until_ = clock_.waited_ms() + s.pause_ms;
        if (clock_.waited_ms() < pause_until_) return false;
        pause_until_ = -1;
        steps_.pop_front();
      } else {
        return true;
      }
    }
    return false;
  }
  uint8_t read_key() override {
    uint8_t k = steps_.front().key;
    steps_.pop_front();
    return k;
  }

 private:
  struct Step {
    uint8_t key;
    std::function<void()> action;
    int pause_ms;
  };
  FakeClock& clock_;
  std::deque<Step> steps_;
  int64_t pause_until_ = -1;
};

class ChatTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    drive.clock.set(DosDate{2026, 12, 22}, 10, 0, 0);
    // A chat that never ends stops at the time limit instead of hanging.
    set_time_left_minutes(10);
    set_sysop_first_name("jane");
    set_user_first_name("bOB");
    open_door_to_caller();
    drive.system.keyboard = &script;
    clear_screen();
    goto_xy(1, 1);
    for (int i = 0; i < 11; ++i) refresh_status_line();  // the clock shows the time
  }

  // Typing by one side: the sysop's keys, or the caller's bytes and a pause
  // in which the chat reads them.
  void type(bool local, const std::string& text) {
    if (local) {
      script.keys(text);
    } else {
      script.then([this, text] { caller.send_from_caller(text); }).pause();
    }
  }

  // A look at both screens while the chat runs.
  void look(std::function<void()> probe) {
    script.then([this, probe] {
      feed_caller_view();
      probe();
    });
  }

  // F9 opens the chat inside a key wait; after the chat the wait goes on and
  // takes the script's last key.
  void run_chat() {
    script.keys("q");
    EXPECT_EQ(get_key(), 'q');
    EXPECT_TRUE(script.done()) << "the chat did not reach the end of the script";
    EXPECT_FALSE(chat_active());
    feed_caller_view();
  }

  void feed_caller_view() { caller_view.feed(received()); }

  // Row `row` from column 2 on, as the chat writes it; trailing blanks off.
  std::string text_at(int row) const {
    std::string r = row_text(row);
    return r.size() > 1 ? r.substr(1) : "";
  }
  std::string caller_text_at(int row) const {
    std::string s;
    for (int c = 2; c <= kScreenCols; ++c) s += static_cast<char>(caller_view.cell(c, row).ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  ChatScript script{drive.clock};
  VtermScreen caller_view;
};

TEST_F(ChatTest, FrameShowsBothNamesTheTimeAndTheKeys) {
  script.extended(scan::F9);
  look([this] {
    EXPECT_EQ(row_text(1), "  \xDE Jane \xDD");
    EXPECT_EQ(drive.screen.at(1, 1).attr, 0x11);  // the bar in blue
    EXPECT_EQ(drive.screen.at(3, 1).attr, 0x19);
    EXPECT_EQ(drive.screen.at(5, 1).attr, 0x0E);  // the sysop's name in yellow on black
    EXPECT_EQ(drive.screen.at(80, 1).attr & 0xF0, 0x10);
    EXPECT_EQ(row_text(12).substr(0, 64), "  \xDE Bob \xDD" + std::string(55, ' '));
    EXPECT_EQ(drive.screen.at(5, 12).attr, 0x05);  // the caller's name in magenta
    EXPECT_EQ(row_text(12).substr(64), "Time " + status_time_text());
    EXPECT_EQ(status_time_text(), "  10:00");
    EXPECT_EQ(drive.screen.at(65, 12).attr, 0x1B);
    // The ESC hint reaches the caller alone.
    EXPECT_EQ(row_text(23), "  (Ctl+W = Clear Window)");
    EXPECT_EQ(caller_text_at(23), " (Ctl+W = Clear Window) - (ESC = Exit)");
    EXPECT_EQ(caller_view.cell(3, 1).ch, U'\u2590');
    EXPECT_EQ(caller_view.cell(10, 1).ch, U'\u258C');
    EXPECT_EQ(drive.screen.border(), 1);
    EXPECT_EQ(current_column(), 2);
    EXPECT_EQ(current_row(), 3);
  });
  script.keys(std::string(1, key::Esc));
  run_chat();
  EXPECT_EQ(drive.screen.border(), 0);
}

TEST_F(ChatTest, EachSideTypesInItsOwnWindowAndColour) {
  script.extended(scan::F9);
  type(true, "Yo");
  type(false, "Hi there");
  type(true, "!");
  look([this] {
    EXPECT_EQ(text_at(3), "Yo!");
    EXPECT_EQ(text_at(14), "Hi there");
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(drive.screen.at(c, 3).attr, 0x0F) << "column " << c;
    for (int c = 2; c <= 9; ++c) EXPECT_EQ(drive.screen.at(c, 14).attr, 0x0D) << "column " << c;
    EXPECT_EQ(caller_view.cell(2, 14).ch, U'H');
    EXPECT_EQ(caller_view.cell(2, 14).fg, 13);
    EXPECT_EQ(caller_view.cell(2, 3).fg, 15);
    EXPECT_EQ(current_column(), 5);
    EXPECT_EQ(current_row(), 3);
    EXPECT_EQ(testing::first_difference(drive.screen, caller_view, 22), "");
  });
  script.keys(std::string(1, key::Esc));
  run_chat();
}

struct Side {
  const char* name;
  bool local;
  int top_row;  // the window's first text row
  uint8_t attr;
};

void PrintTo(const Side& s, std::ostream* os) { *os << s.name; }

const Side kSysop{"sysop", true, 3, 0x0F};
const Side kCaller{"caller", false, 14, 0x0D};

class ChatSideTest : public ChatTest, public ::testing::WithParamInterface<Side> {
 protected:
  const Side& side() const { return GetParam(); }
  // Row `i` (1-8) of the side's window.
  std::string window_row(int i) const { return text_at(side().top_row + i - 1); }
  void end_chat() {
    type(side().local, std::string(1, key::Esc));
    run_chat();
  }
};

TEST_P(ChatSideTest, EighthEnterClearsTheWindowAndTypingGoesOnAtItsTop) {
  const Side& other = side().local ? kCaller : kSysop;
  script.extended(scan::F9);
  type(other.local, "other");
  std::string lines;
  for (int i = 1; i <= 7; ++i) lines += "line" + std::to_string(i) + "\r";
  type(side().local, lines);
  look([this] {
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(window_row(i), "line" + std::to_string(i));
    EXPECT_EQ(current_row(), side().top_row + 7);
  });
  type(side().local, "last\rnew");
  look([this, other] {
    EXPECT_EQ(window_row(1), "new");
    for (int i = 2; i <= 8; ++i) EXPECT_EQ(window_row(i), "") << "row " << i;
    EXPECT_EQ(current_column(), 5);
    EXPECT_EQ(current_row(), side().top_row);
    EXPECT_EQ(text_at(other.top_row), "other") << "the other window was cleared";
    EXPECT_EQ(text_at(side().top_row - 1), "") << "the frame row above the window";
  });
  end_chat();
}

TEST_P(ChatSideTest, EscEndsTheChatAndBothScreensComeBack) {
  // Something on both screens before the chat, in colour.
  door_write(ctl("^PC1ETop line^PC07"));
  door_write(ctl("^PX05^PY10^PC4FMiddle^PC07^PX01^PY24Bottom row"));
  door_write(ctl("^PX20^PY07"));
  feed_caller_view();
  ASSERT_EQ(testing::first_difference(drive.screen, caller_view, 24), "");
  const auto before = drive.screen.cells();
  int idle_calls = 0;
  door_state().idle_hook = [&idle_calls] { ++idle_calls; };

  int calls_in_chat = -1;
  script.extended(scan::F9);
  type(side().local, "words");
  look([&] {
    EXPECT_FALSE(door_state().idle_hook) << "the idle hook is left in during the chat";
    EXPECT_TRUE(chat_active());
    calls_in_chat = idle_calls;
  });
  script.pause();
  look([&] { EXPECT_EQ(idle_calls, calls_in_chat) << "the idle hook ran during the chat"; });
  end_chat();

  for (int row = 1; row <= 24; ++row)
    for (int col = 1; col <= kScreenCols; ++col)
      ASSERT_EQ(drive.screen.at(col, row), before[static_cast<size_t>((row - 1) * kScreenCols + (col - 1))])
          << "column " << col << ", row " << row;
  EXPECT_EQ(testing::first_difference(drive.screen, caller_view, 24), "");
  EXPECT_EQ(current_column(), 20);
  EXPECT_EQ(current_row(), 7);
  ASSERT_TRUE(door_state().idle_hook);
  const int calls = idle_calls;
  key_waiting();
  EXPECT_EQ(idle_calls, calls + 1);
}

TEST_P(ChatSideTest, F9InsideTheChatIsIgnored) {
  script.extended(scan::F9);
  type(side().local, "a");
  script.extended(scan::F9);
  type(side().local, "b");
  look([this] { EXPECT_EQ(window_row(1), "ab"); });
  end_chat();
}

struct EditCase {
  const char* name;
  std::string keys;
  std::vector<std::string> rows;  // the window's first rows afterwards
  int cursor_x;                   // column of the cursor
  int cursor_y;                   // window row of the cursor
};

class ChatEditTest : public ChatTest, public ::testing::WithParamInterface<std::tuple<Side, EditCase>> {};

TEST_P(ChatEditTest, EditsTheWindow) {
  const Side& s = std::get<0>(GetParam());
  const EditCase& c = std::get<1>(GetParam());
  script.extended(scan::F9);
  type(s.local, c.keys);
  look([this, s, c] {
    for (size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(text_at(s.top_row + static_cast<int>(i)), c.rows[i]) << "window row " << i + 1;
    EXPECT_EQ(current_column(), c.cursor_x);
    EXPECT_EQ(current_row(), s.top_row + c.cursor_y - 1);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      for (size_t k = 0; k < c.rows[i].size(); ++k) {
        if (c.rows[i][k] == ' ') continue;
        EXPECT_EQ(drive.screen.at(static_cast<int>(k) + 2, s.top_row + static_cast<int>(i)).attr, s.attr);
      }
    }
  });
  type(s.local, std::string(1, key::Esc));
  run_chat();
}

const std::string k70(70, 'x');
const std::string k77(77, 'x');

const EditCase kEdits[] = {
    {"backspace", "abc\b\bz", {"az"}, 4, 1},
    {"backspace_at_line_start_stays", "\b\bq", {"q"}, 3, 1},
    {"enter_starts_next_row", "ab\rcd", {"ab", "cd"}, 4, 2},
    {"ctrl_w_clears_the_window", "abc\rdef\x17g", {"g", ""}, 3, 1},
    {"ctrl_y_clears_the_line", "abc\rdef\x19g", {"abc", "g"}, 3, 2},
    {"control_keys_ignored", std::string("a\x01\x10\x0a\x0c\x1f\tb"), {"ab"}, 4, 1},
    {"wrap_moves_the_last_partial_word", k70 + " abcdefgh", {k70, "abcdefgh"}, 10, 2},
    {"wrap_after_a_space_moves_nothing", std::string(76, 'x') + " yz", {std::string(76, 'x'), "yz"}, 4, 2},
    {"wrap_without_spaces_breaks", k77 + "yz", {k77, "yz"}, 4, 2},
    {"wrapped_line_edits_on", k70 + " abcdefg\b\bZ", {k70, "abcdeZ"}, 8, 2},
    {"wrap_keeps_wrapping",
     k70 + " abcdef " + std::string(60, 'y') + " 123456789tail",
     {k70, "abcdef " + std::string(60, 'y'), "123456789tail"},
     15,
     3},
};

INSTANTIATE_TEST_SUITE_P(Edits, ChatEditTest,
                         ::testing::Combine(::testing::Values(kSysop, kCaller), ::testing::ValuesIn(kEdits)),
                         testing::CaseName());

INSTANTIATE_TEST_SUITE_P(Sides, ChatSideTest, ::testing::Values(kSysop, kCaller), testing::CaseName());

TEST_F(ChatTest, TimeIsRedrawnWhenItChanges) {
  script.extended(scan::F9);
  look([this] { EXPECT_EQ(row_text(12).substr(64), "Time   10:00"); });
  script.pause(3000);
  look([this] {
    // The clock may have moved again just before this look; the chat
    // redraws on its next pass, so only the change is checked here.
    const std::string shown = row_text(12).substr(64);
    EXPECT_NE(shown, "Time   10:00");
    EXPECT_EQ(shown.substr(0, 8), "Time    ");
    std::string seen = "Time ";
    for (int c = 70; c <= 76; ++c) seen += static_cast<char>(caller_view.cell(c, 12).ch);
    EXPECT_EQ(seen, shown);
  });
  type(true, "a");
  look([this] { EXPECT_EQ(text_at(3), "a") << "the cursor did not come back from row 12"; });
  script.keys(std::string(1, key::Esc));
  run_chat();
}

// A chat opened while the output was for one side only still reaches both,
// and the output goes on to that side alone afterwards.
TEST_F(ChatTest, OutputTargetComesBackAfterTheChat) {
  door_write(ctl("^P#"));
  script.extended(scan::F9);
  look([this] { EXPECT_EQ(caller_view.cell(5, 1).ch, U'J'); });
  script.keys(std::string(1, key::Esc));
  run_chat();
  EXPECT_EQ(door_state().output_target, OutputTarget::LocalOnly);
}

// A page picked before the chat gives way to page 0 during it; afterwards
// row 25 must show page 0, not the page in the chat's snapshot.
TEST_F(ChatTest, StatusLineAfterTheChatShowsTheCurrentPage) {
  set_program_name("ZOLT");
  set_program_version("4.0");
  set_status_page(1);
  refresh_status_line();
  ASSERT_NE(row_text(25).find("F1 Help"), std::string::npos);
  script.extended(scan::F9).pause(11000);
  look([this] { EXPECT_NE(row_text(25).find("ZOLT 4.0"), std::string::npos); });
  script.keys(std::string(1, key::Esc));
  run_chat();
  EXPECT_EQ(row_text(25).find("F1 Help"), std::string::npos);
  EXPECT_NE(row_text(25).find("ZOLT 4.0"), std::string::npos);
}

TEST_F(ChatTest, LocalDoorChatsOnTheSysopsScreenAlone) {
  set_local(true);
  received();
  door_write("before");
  const auto before = drive.screen.cells();
  script.extended(scan::F9);
  type(true, "hello");
  look([this] { EXPECT_EQ(text_at(3), "hello"); });
  script.keys(std::string(1, key::Esc));
  run_chat();
  EXPECT_EQ(drive.screen.cells(), before);
  EXPECT_EQ(caller.written(), "");
}

TEST_F(ChatTest, ClearChatWindowClearsItsRowsAndReturnsToTheCurrentWindow) {
  script.extended(scan::F9);
  type(false, "caller");
  type(true, "sysop");
  look([this] {
    clear_chat_window(2);
    EXPECT_EQ(text_at(14), "");
    EXPECT_EQ(text_at(3), "sysop");
    EXPECT_EQ(current_column(), 7);
    EXPECT_EQ(current_row(), 3);
  });
  type(false, "again");
  look([this] { EXPECT_EQ(text_at(14), "again"); });
  script.keys(std::string(1, key::Esc));
  run_chat();
}

}  // namespace
}  // namespace zolt
