/*
 * Checks the tick timer on a fake clock that moves only when a test sets or advances it. Each
 * timer test sets the time, starts a timer and asks whether it has expired and what is left. Much
 * of the weight lies on timers that run across midnight and on lengths outside the normal range.
 */
#include "util/tick_timer.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/case_name.h"
#include "support/util_drive.h"

namespace zolt {
namespace {

class TickTimerTest : public ::testing::Test {
 protected:
  // The fake clock at `seconds_before_midnight` before midnight of 22 Dec.
  void at_before_midnight(int seconds_before_midnight) {
    // Takes 1 to 86400; 0 would give hour 24. For 10, s is 86390, which is 23:59:50.
    int s = 86400 - seconds_before_midnight;
    drive.clock.set(DosDate{2026, 12, 22}, s / 3600, s / 60 % 60, s % 60);
  }
  testing::UtilDrive drive;
};

TEST(TickConversion, SecondsAndTicks) {
  // An even 18.2 ticks a second would give only 1572480 for a day. The 1573043 expected below
  // needs about 18.2065, cut to whole ticks: 60 seconds are 1092.39, so 1092.
  EXPECT_EQ(ticks_from_seconds(10), 182);
  EXPECT_EQ(ticks_from_seconds(60), 1092);
  EXPECT_EQ(seconds_from_ticks(182), 10);
  EXPECT_EQ(seconds_from_ticks(0), 0);
  EXPECT_EQ(ticks_from_seconds(86400), 1573043);  // a shade over a day: cut at the start
}

TEST_F(TickTimerTest, RunsOutOnTime) {
  drive.clock.set(DosDate{2026, 12, 22}, 12, 0, 0);
  TickTimer t;
  timer_start(t, 10);
  EXPECT_FALSE(timer_expired(t));
  EXPECT_EQ(timer_seconds_left(t), 10);
  drive.clock.advance_ms(9000);
  EXPECT_FALSE(timer_expired(t));
  EXPECT_EQ(timer_seconds_left(t), 1);
  // 10.2 seconds have now passed; the extra 0.2 is more than one tick of about 55 ms, so rounding
  // cannot hide the end.
  drive.clock.advance_ms(1200);
  EXPECT_TRUE(timer_expired(t));
  EXPECT_EQ(timer_ticks_left(t), 0);
}

struct MidnightCase {
  const char* name;
  int seconds_after_midnight;
  bool expired;
  int seconds_left;
};

// Takes WithParamInterface because TickTimerTest already derives from ::testing::Test;
// TestWithParam would add that base a second time.
class MidnightTest : public TickTimerTest, public ::testing::WithParamInterface<MidnightCase> {};

TEST_P(MidnightTest, TimerStartedBeforeMidnight) {
  // 60 seconds, started 10 seconds before midnight.
  at_before_midnight(10);
  TickTimer t;
  timer_start(t, 60);
  // The 10 seconds before midnight count too: at_49_s is 59 seconds in with 1 left, and at_51_s is
  // 61 seconds in and over.
  drive.clock.advance_ms(int64_t{10 + GetParam().seconds_after_midnight} * 1000);
  EXPECT_EQ(timer_expired(t), GetParam().expired);
  EXPECT_EQ(timer_seconds_left(t), GetParam().seconds_left);
}

INSTANTIATE_TEST_SUITE_P(Timers, MidnightTest,
                         ::testing::Values(MidnightCase{"at_0_s", 0, false, 50}, MidnightCase{"at_5_s", 5, false, 45},
                                           MidnightCase{"at_49_s", 49, false, 1}, MidnightCase{"at_51_s", 51, true, 0},
                                           MidnightCase{"at_3600_s", 3600, true, 0}),
                         testing::CaseName());

TEST_F(TickTimerTest, TimerOfMoreThanADayCountsAsOneDay) {
  drive.clock.set(DosDate{2026, 12, 22}, 12, 0, 0);
  TickTimer t;
  timer_start_ticks(t, kTicksPerDay * 3);
  // Started at noon, the timer ends past midnight, so this difference holds only while expiry_tick
  // is not wrapped to the new day.
  EXPECT_EQ(t.expiry_tick - t.start_tick, kTicksPerDay);
}

TEST_F(TickTimerTest, NegativeTimeHasRunOut) {
  drive.clock.set(DosDate{2026, 12, 22}, 12, 0, 0);
  TickTimer t;
  timer_start(t, -30);  // a sysop took away more minutes than were left
  EXPECT_TRUE(timer_expired(t));
  EXPECT_EQ(timer_seconds_left(t), 0);
}

}  // namespace
}  // namespace zolt
