/*
 * Tests the console helpers with a fake clock, front end and keyboard wired into one System, so
 * that idle waits, presents and cursor changes can be counted without real sleeping. The fixture
 * hands that System to the utility layer, then resets the console services and wake sources,
 * because both outlive a single test. Tests then set fields of console_services() directly, call a
 * helper, and read the result from the recorded waits or the TextScreen.
 */
#include "util/console_services.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/system.h"
#include "support/case_name.h"
#include "util/shared_utilities.h"

namespace zolt {
namespace {

// A clock that notes each wait: its length, the handles and how many times
// the front end had presented the screen by then.
class WaitRecordingClock final : public Clock {
 public:
  // One recorded wait. presents_before copies the front end's counter at the moment of the call,
  // which lets a test prove that the screen was presented before the sleep and not after it.
  struct Wait {
    int ms;
    std::vector<int> handles;
    int presents_before;
  };
  // Keeps a reference, so the front end must outlive the clock; the fixture declares front_ ahead
  // of clock_ for this order.
  explicit WaitRecordingClock(const RecordingFrontEnd& front) : front_(front) {}
  int32_t bios_ticks() override { return 0; }
  DosDate date() override { return {}; }
  DosTime time_of_day() override { return {}; }
  void wait(int ms, std::span<const int> handles) override {
    waits.push_back({ms, {handles.begin(), handles.end()}, front_.presents});
  }
  // Counts as a wait like the other one, but its handles are not recorded, so an entry with no
  // handles can come from here too.
  void wait_writable(int ms, int, std::span<const int>) override { waits.push_back({ms, {}, front_.presents}); }
  std::vector<Wait> waits;

 private:
  const RecordingFrontEnd& front_;
};

// A keyboard with no keys that only offers a handle to wait on. The default of -1 means there is
// none, and tests set another number to see it passed to the clock.
class HandleKeyboard final : public Keyboard {
 public:
  bool key_pressed() override { return false; }
  uint8_t read_key() override { return 0; }
  int wait_handle() const override { return handle; }
  int handle = -1;
};

class ConsoleServicesTest : public ::testing::Test {
 protected:
  ConsoleServicesTest() : clock_(front_) {
    system_.clock = &clock_;
    system_.screen = &screen_;
    system_.keyboard = &keyboard_;
    system_.front = &front_;
    set_util_system(system_);
    reset_console_services();
    clear_wake_sources();
  }
  // Wake sources may capture locals of a test body by reference, so they must be gone before the
  // next test takes a time slice.
  ~ConsoleServicesTest() override { clear_wake_sources(); }

  RecordingFrontEnd front_;
  WaitRecordingClock clock_;
  TextScreen screen_;
  HandleKeyboard keyboard_;
  System system_;
};

TEST_F(ConsoleServicesTest, ShowCursorRightAfterStartDoesNothing) {
  screen_.set_cursor_shape(0x0D0E);  // a shape show_cursor would overwrite
  console_services().cursor_shape = 0x0607;
  uint64_t generation = screen_.generation();
  show_cursor(true);
  EXPECT_EQ(screen_.cursor_shape(), 0x0D0E);
  // An unchanged generation shows that the screen was not touched at all, which comparing shapes
  // alone would not prove.
  EXPECT_EQ(screen_.generation(), generation);
}

TEST_F(ConsoleServicesTest, ShowCursorHidesAndRestoresTheStartShape) {
  console_services().cursor_shape = 0x0007;
  show_cursor(false);
  EXPECT_EQ(screen_.cursor_shape(), kHiddenCursorShape);
  EXPECT_FALSE(console_services().cursor_shown);
  // A marker shape: had the second hide written to the screen again, 0x0102 would have been
  // replaced by the hidden shape.
  screen_.set_cursor_shape(0x0102);
  show_cursor(false);  // already hidden: left alone
  EXPECT_EQ(screen_.cursor_shape(), 0x0102);
  show_cursor(true);
  EXPECT_EQ(screen_.cursor_shape(), 0x0007);
  EXPECT_TRUE(console_services().cursor_shown);
}

// After `calls` idle ticks, `slices` is the number of waits expected and `count_after` the value
// left in idle_count.
struct RhythmCase {
  const char* name;
  uint8_t kind;
  int calls;
  size_t slices;
  uint8_t count_after;
};

class IdleTickRhythm : public ConsoleServicesTest, public ::testing::WithParamInterface<RhythmCase> {};

TEST_P(IdleTickRhythm, GivesTimeSlices) {
  console_services().multitasker_kind = GetParam().kind;
  for (int i = 0; i < GetParam().calls; ++i) idle_tick();
  EXPECT_EQ(clock_.waits.size(), GetParam().slices);
  EXPECT_EQ(console_services().idle_count, GetParam().count_after);
}

// With a multitasker a slice comes on every 50th call, and the counter returns to 0 at 250. So 300
// calls give slices at 50, 100, 150, 200, 250 and again at 50 after the wrap: 6 slices, with the
// count at 50. Without a multitasker each call gives a slice, yet the counter runs the same way.
INSTANTIATE_TEST_SUITE_P(Cases, IdleTickRhythm,
                         ::testing::Values(RhythmCase{"WindowsEvery50thWithWrap", kWindows, 300, 6, 50},
                                           RhythmCase{"Os2Before50th", kOs2, 49, 0, 49},
                                           RhythmCase{"DesqviewAt50th", kDesqview, 50, 1, 50},
                                           RhythmCase{"WrapAt250", kWindows, 250, 5, 0},
                                           RhythmCase{"WrapThen49", kWindows, 299, 5, 49},
                                           RhythmCase{"NoneEveryCall", kNoMultitasker, 300, 300, 50}),
                         testing::CaseName());

TEST_F(ConsoleServicesTest, TimeSlicePresentsThenWaitsOneTickOnKeyboardAndSources) {
  keyboard_.handle = 5;
  add_wake_source([] { return 9; });
  add_wake_source([] { return -1; });  // a closed port
  int removed = add_wake_source([] { return 11; });
  remove_wake_source(removed);
  give_time_slice();
  ASSERT_EQ(clock_.waits.size(), 1u);
  EXPECT_EQ(clock_.waits[0].ms, 55);
  // The keyboard's handle comes first, then the sources in the order added. The -1 is filtered
  // out, and 11 is absent because its source was removed by its id.
  EXPECT_EQ(clock_.waits[0].handles, (std::vector<int>{5, 9}));
  EXPECT_EQ(clock_.waits[0].presents_before, 1);
}

TEST_F(ConsoleServicesTest, WakeSourceIsAskedOnEverySlice) {
  int port = -1;
  add_wake_source([&port] { return port; });
  give_time_slice();
  port = 7;
  give_time_slice();
  ASSERT_EQ(clock_.waits.size(), 2u);
  // The keyboard has no handle here and the source answers -1, so the first slice waits on time
  // alone.
  EXPECT_TRUE(clock_.waits[0].handles.empty());
  EXPECT_EQ(clock_.waits[1].handles, (std::vector<int>{7}));
}

TEST_F(ConsoleServicesTest, NoMultitaskerOnThisSystem) {
  // Starts from a wrong kind, so the test passes only if detection overwrites it.
  console_services().multitasker_kind = kWindows;
  detect_multitasker();
  EXPECT_EQ(console_services().multitasker_kind, kNoMultitasker);
  EXPECT_EQ(multitasker_name(), "");
  EXPECT_FALSE(is_mono());
}

TEST(MultitaskerName, ForEachKind) {
  const std::vector<std::pair<uint8_t, std::string>> names = {
      {kNoMultitasker, ""}, {kOs2, "OS/2"}, {kDesqview, "DV"}, {kWindows, "WIN"}, {4, ""}};
  for (const auto& [kind, name] : names) {
    console_services().multitasker_kind = kind;
    EXPECT_EQ(multitasker_name(), name) << int(kind);
  }
  // This test runs without the fixture, so it puts the shared state back itself.
  reset_console_services();
}

// `attr` is the attribute byte expected in the cell: the background shifted left by four, combined
// with the foreground. Foreground 14 on background 4 gives 0x4E; a foreground of 0x8C keeps its
// blink bit.
struct PutCase {
  const char* name;
  int col, row;
  uint8_t ch, fg, bg;
  uint8_t attr;
};

class ScreenPut : public ConsoleServicesTest, public ::testing::WithParamInterface<PutCase> {};

TEST_P(ScreenPut, WritesOneCellWithoutMovingTheCursor) {
  const PutCase& p = GetParam();
  screen_.goto_xy(3, 4);
  screen_.set_text_attr(0x1F);
  screen_put(p.col, p.row, p.ch, p.fg, p.bg);
  EXPECT_EQ(screen_.at(p.col, p.row), (Cell{p.ch, p.attr}));
  EXPECT_EQ(screen_.cursor_col(), 3);
  EXPECT_EQ(screen_.cursor_row(), 4);
  EXPECT_EQ(screen_.text_attr(), 0x1F);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenPut,
                         ::testing::Values(PutCase{"TopLeft", 1, 1, 'A', 15, 1, 0x1F},
                                           PutCase{"StatusLineEnd", 80, 25, 0xB3, 14, 4, 0x4E},
                                           PutCase{"BlackOnGrey", 40, 12, 'x', 0, 7, 0x70},
                                           PutCase{"BlinkingForeground", 2, 2, '*', 0x8C, 0, 0x8C}),
                         testing::CaseName());

TEST_F(ConsoleServicesTest, ScreenPutOutsideTheScreenChangesNothing) {
  auto before = screen_.cells();
  // One step past each edge of the 80 by 25 screen, whose coordinates start at 1, and one pair
  // wrong in both directions.
  for (auto [col, row] : std::vector<std::pair<int, int>>{{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, 30}})
    screen_put(col, row, 'X', 15, 4);
  EXPECT_EQ(screen_.cells(), before);
}

TEST_F(ConsoleServicesTest, CursorPositionIsRelativeToTheWindow) {
  screen_.set_window(5, 3, 70, 20);
  screen_.goto_xy(4, 2);
  CursorPosition p = cursor_position();
  EXPECT_EQ(p.column, 4);
  EXPECT_EQ(p.row, 2);
  // The screen's own column is absolute: column 4 in a window starting at column 5 is 5 + 4 - 1 =
  // 8.
  EXPECT_EQ(screen_.cursor_col(), 8);
}

}  // namespace
}  // namespace zolt
