// Timed waits after output: the text written before a pause reaches the
// caller's line before the pause runs, however slowly the line takes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "door/file_display.h"
#include "door/output_wait.h"
#include "door/sysop_chat.h"
#include "platform/console/console.h"
#include "platform/keyboard.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/ending_code.h"
#include "support/slow_line.h"

namespace zolt {
namespace {

struct PauseCase {
  const char* name;
  std::function<void()> pause;
  int64_t pause_ms;
  bool ends;
};

class OutputWaitTest : public testing::DoorTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(OutputWaitTest, TheTextReachesTheLineBeforeThePauseRuns) {
  // The line takes 256 bytes a tick.
  testing::LineTaken taken;
  connection_factory() = [&](const std::string&, std::string&) -> std::unique_ptr<Connection> {
    return std::make_unique<testing::SlowLine>(drive.clock, taken, 256, 55);
  };
  open_door_to_caller();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Please notify the sysop of this board, line " + std::to_string(i) + "\r\n";
  door_write_bytes(text);
  ASSERT_LT(taken.bytes.size(), text.size());  // part of it still waits
  const int code = testing::ending_code(GetParam().pause);
  EXPECT_EQ(code, GetParam().ends ? 0 : -1);
  EXPECT_EQ(taken.bytes, text);
  // The whole pause came after the last byte went to the line.
  EXPECT_GE(drive.clock.waited_ms() - taken.last_at_ms, GetParam().pause_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, OutputWaitTest,
    ::testing::Values(PauseCase{"major_error_pause", [] { pause_with_output_sent(1500); }, 1500, false},
                      PauseCase{"fatal_stop", [] { fatal_stop("Keyboard Timeout!", 1); }, 1000, true},
                      PauseCase{"fatal_stop_of_the_time_limit", [] { fatal_stop("(*** Time limit exceeded ***)", 3); },
                                3000, true}),
    testing::CaseName());

// The sysop's keyboard, typed on at a time of the fake clock: its keys come
// while the output waits for a caller who reads nothing. `on_read` runs as
// each key is taken.
class KeysAtATime final : public Keyboard {
 public:
  explicit KeysAtATime(const FakeClock& clock) : clock_(clock) {}
  void type_at(int64_t ms, std::string_view keys) {
    at_ms_ = ms;
    keys_ = keys;
  }
  bool key_pressed() override { return !keys_.empty() && clock_.waited_ms() >= at_ms_; }
  uint8_t read_key() override {
    if (keys_.empty()) return 0;
    const auto k = static_cast<uint8_t>(keys_.front());
    keys_.erase(0, 1);
    if (on_read) on_read();
    return k;
  }
  std::function<void()> on_read;

 private:
  const FakeClock& clock_;
  int64_t at_ms_ = 0;
  std::string keys_;
};

// A front end that draws the screen and notes the clock's time at the
// first present of a screen that `shows` what is looked for: the moment
// the sysop sees it.
class WatchingFront final : public ConsoleFrontEnd {
 public:
  explicit WatchingFront(const FakeClock& clock) : clock_(clock) {}
  void present(const TextScreen& screen, bool) override {
    if (seen_at_ms < 0 && shows && shows(screen)) seen_at_ms = clock_.waited_ms();
  }
  void stdout_line(std::string_view) override {}
  void bell(int, int) override {}
  void finish(const TextScreen&, bool) override {}
  std::function<bool(const TextScreen&)> shows;
  int64_t seen_at_ms = -1;

 private:
  const FakeClock& clock_;
};

std::string screen_row(const TextScreen& s, int row) {
  std::string text;
  for (int c = 1; c <= kScreenCols; ++c) text += static_cast<char>(s.at(c, row).ch);
  return text;
}

// The seconds the status line's clock shows ("  45:07"), -1 for none.
int shown_seconds(const TextScreen& s) {
  int minutes = 0, seconds = 0;
  if (std::sscanf(screen_row(s, 25).substr(73).c_str(), "%d:%d", &minutes, &seconds) != 2) return -1;
  return minutes * 60 + seconds;
}

bool on_screen(const TextScreen& s, std::string_view text) {
  for (int row = 1; row <= kScreenRows; ++row)
    if (screen_row(s, row).find(text) != std::string::npos) return true;
  return false;
}

constexpr char kF1[] = "\0\x3B", kF7[] = "\0\x41", kF8[] = "\0\x42", kF10[] = "\0\x44";

struct StalledKeyCase {
  const char* name;
  std::string keys;  // typed 2 s into the display; none: the time runs out
  int32_t seconds_left;
  std::function<bool(const TextScreen&)> shows;  // what the sysop then sees
  const char* message;                           // the stop that ends the call
  int64_t wait_ms;                               // its wait
};

class StalledDisplayTest : public testing::DoorTest, public ::testing::WithParamInterface<StalledKeyCase> {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    drive.clock.set(DosDate{2026, 12, 22}, 10, 0, 0);
    set_time_left_minutes(120);
    open_door_to_caller();
    drive.system.keyboard = &keyboard;
    drive.system.front = &front;
    set_log_file("ZOLT.LOG");
    // Output on its way: the caller's keys are looked at as it goes, so the
    // "=" below waits for the MORE prompt.
    clear_screen();
    goto_xy(1, 1);
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "Line " + std::to_string(i) + " of the bulletin\r\n";
    drive.write("LONG.TXT", text);
  }
  void TearDown() override {
    drive.system.keyboard = &drive.keyboard;
    drive.system.front = &drive.front;
    DoorTest::TearDown();
  }

  KeysAtATime keyboard{drive.clock};
  WatchingFront front{drive.clock};
};

// A caller asks for a long file non-stop and then reads nothing: the
// display waits for the line, up to the 30 s after which the caller counts
// as gone. The sysop's function keys act within 100 ms all the same, and
// so does the time limit; a stop ends the call with its own line in the
// log and its own wait, not the carrier's after the 30 s.
TEST_P(StalledDisplayTest, TheSysopKeysActWhileTheOutputWaits) {
  const StalledKeyCase& c = GetParam();
  set_time_left_seconds(c.seconds_left);
  caller.send_from_caller("=");  // non-stop at the first MORE prompt
  caller.set_write_limit(0);
  const int64_t start = drive.clock.waited_ms();
  const int64_t due = start + (c.keys.empty() ? c.seconds_left * 1000 : 2000);
  if (!c.keys.empty()) keyboard.type_at(due, c.keys);
  front.shows = c.shows;

  EXPECT_EQ(testing::ending_code([] { show_file("LONG.TXT"); }), 0);

  const std::string log = drive.read("ZOLT.LOG");
  EXPECT_NE(log.find(c.message), std::string::npos) << log;
  ASSERT_GE(front.seen_at_ms, 0) << "the sysop never saw it";
  EXPECT_GE(front.seen_at_ms, due);
  EXPECT_LE(front.seen_at_ms - due, 100);
  // A stop of the key's or the time's own ends the call after its wait.
  const int64_t ended = drive.clock.waited_ms();
  if (std::string_view(c.message) != "Carrier Dropped, returning to BBS.") {
    EXPECT_GE(ended - due, c.wait_ms);
    EXPECT_LE(ended - due, c.wait_ms + 200);
  } else {
    EXPECT_GE(ended - start, 30000 + c.wait_ms);
  }
  EXPECT_EQ(caller.written().find(c.message), std::string::npos) << "the caller saw the message";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StalledDisplayTest,
    ::testing::Values(StalledKeyCase{"f1_shows_the_key_help", std::string(kF1, 2), 2707,
                                     [](const TextScreen& s) {
                                       return screen_row(s, 25).find("F1 Help, F2 Node") != std::string::npos;
                                     },
                                     "Carrier Dropped, returning to BBS.", 5000},
                      StalledKeyCase{"f7_adds_a_minute", std::string(kF7, 2), 2707,
                                     [](const TextScreen& s) { return shown_seconds(s) > 2707; },
                                     "Carrier Dropped, returning to BBS.", 5000},
                      StalledKeyCase{"f8_takes_a_minute", std::string(kF8, 2), 2707,
                                     [](const TextScreen& s) {
                                       return shown_seconds(s) >= 0 && shown_seconds(s) < 2650;
                                     },
                                     "Carrier Dropped, returning to BBS.", 5000},
                      StalledKeyCase{"f8_under_a_minute_ends_the_call", std::string(kF8, 2), 30,
                                     [](const TextScreen& s) { return on_screen(s, "(*** Time limit exceeded ***)"); },
                                     "(*** Time limit exceeded ***)", 3000},
                      StalledKeyCase{"f10_kicks_off", std::string(kF10, 2), 2707,
                                     [](const TextScreen& s) { return on_screen(s, "**** Kicked off by Sysop ****!"); },
                                     "**** Kicked off by Sysop ****!", 1000},
                      StalledKeyCase{"the_time_runs_out", "", 5,
                                     [](const TextScreen& s) { return on_screen(s, "(*** Time limit exceeded ***)"); },
                                     "(*** Time limit exceeded ***)", 3000}),
    testing::CaseName());

using StalledOutputKeys = StalledDisplayTest;

// Keys typed while the output waits that are not for the sysop's guards
// reach the program at its next key wait, in the order typed; F9's chat,
// a conversation on the caller's line, opens there too, after the output.
TEST_F(StalledOutputKeys, OtherKeysWaitForTheNextKeyWait) {
  set_time_left_seconds(2707);
  caller.set_write_limit(0);
  // F8 acts at once; F9's chat ends with the ESC typed after it.
  const std::string typed = std::string("a\0\x42\0\x43\x1b", 6) + "b";
  keyboard.type_at(drive.clock.waited_ms() + 1000, typed);
  int reads = 0;
  keyboard.on_read = [&] {
    EXPECT_FALSE(chat_active()) << "the chat opened inside the wait for the line";
    // The line takes everything once the keys have been read ahead.
    if (++reads == 7) caller.set_write_limit(MemoryConnection::kUnlimited);
  };
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "Line " + std::to_string(i) + " of the text\r\n";
  door_write_bytes(text);
  EXPECT_EQ(reads, 7);
  EXPECT_LT(seconds_left(), 2707 - 59);
  keyboard.on_read = nullptr;
  EXPECT_EQ(get_key(), 'a');
  EXPECT_EQ(get_key(), 'b');  // after the chat
  const std::string seen = received();
  const size_t last_line = seen.find("Line 1999 of the text");
  ASSERT_NE(last_line, std::string::npos);
  EXPECT_NE(seen.find("(Ctl+W = Clear Window)", last_line), std::string::npos) << "no chat after the text";
  EXPECT_EQ(seen.find("(Ctl+W = Clear Window)"), seen.find("(Ctl+W = Clear Window)", last_line));
}

// A fatal stop's own send of what waits for a slow line reads no keys: an
// F10 pressed meanwhile starts no second stop inside the first.
TEST_F(StalledOutputKeys, AStopsOwnSendReadsNoKeys) {
  testing::LineTaken taken;
  connection_factory() = [&](const std::string&, std::string&) -> std::unique_ptr<Connection> {
    return std::make_unique<testing::SlowLine>(drive.clock, taken, 256, 55);
  };
  port_close();
  open_door_to_caller();
  set_time_left_seconds(2707);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Please notify the sysop of this board, line " + std::to_string(i) + "\r\n";
  door_write_bytes(text);
  ASSERT_LT(taken.bytes.size(), text.size());
  keyboard.type_at(drive.clock.waited_ms() + 100, std::string(kF10, 2));
  EXPECT_EQ(testing::ending_code([] { fatal_stop("Keyboard Timeout!", 1); }), 0);
  EXPECT_EQ(taken.bytes, text);
  const std::string log = drive.read("ZOLT.LOG");
  EXPECT_NE(log.find("Keyboard Timeout!"), std::string::npos) << log;
  EXPECT_EQ(log.find("Kicked off"), std::string::npos) << log;
}

using OutputWaitLocal = testing::DoorTest;

// In local mode nothing goes to a line, and the pause is just the wait.
TEST_F(OutputWaitLocal, ALocalPauseOnlyWaits) {
  pause_with_output_sent(700);
  EXPECT_GE(drive.clock.waited_ms(), 700);
  EXPECT_LT(drive.clock.waited_ms(), 800);
  EXPECT_EQ(caller.written(), "");
}

}  // namespace
}  // namespace zolt
