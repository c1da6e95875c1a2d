/*
 * Checks the fake clock's date, time and tick arithmetic from set moments, then compares the real
 * clock's tick count with its own time of day.
 */
#include "platform/clock.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace zolt {
namespace {

TEST(FakeClock, CrossesMidnightIntoTheNextDayMonthAndYear) {
  FakeClock clock;
  clock.set(DosDate{2026, 12, 31}, 23, 59, 59, 500);
  // At about 18.2 ticks a second, the 500 ms left are 9.1 ticks; rounding the count down puts it
  // 10 short of a full day.
  EXPECT_EQ(clock.bios_ticks(), kTicksPerDay - 10);
  clock.advance_ms(600);
  // 100 ms past midnight is 1.8 ticks, rounded down to 1.
  EXPECT_EQ(clock.bios_ticks(), 1);
  EXPECT_EQ(clock.date().year, 2027);
  EXPECT_EQ(clock.date().month, 1);
  EXPECT_EQ(clock.date().day, 1);
  EXPECT_EQ(clock.date().day_of_week, 5);  // a Friday
  EXPECT_EQ(clock.time_of_day().second, 0);
  EXPECT_EQ(clock.time_of_day().hundredths, 10);
}

TEST(FakeClock, AnHourPastFebruary28OfALeapYearIsThe29th) {
  FakeClock clock;
  clock.set(DosDate{2028, 2, 28}, 23, 0, 0);
  clock.advance_ms(int64_t{3600} * 1000);
  EXPECT_EQ(clock.date().month, 2);
  EXPECT_EQ(clock.date().day, 29);
}

TEST(FakeClock, AdvanceTicksLandsOnTheTick) {
  FakeClock clock;
  clock.set(DosDate{2026, 12, 22}, 12, 0, 0);
  int32_t start = clock.bios_ticks();
  clock.advance_ticks(5);
  EXPECT_EQ(clock.bios_ticks(), start + 5);
  clock.set_ticks(kTicksPerDay - 1);
  clock.advance_ticks(2);
  // The last tick of the day plus two wraps through 0 to 1.
  EXPECT_EQ(clock.bios_ticks(), 1);
}

TEST(FakeClock, WaitAdvancesTheClock) {
  FakeClock clock;
  clock.set(DosDate{2026, 12, 22}, 12, 0, 0);
  clock.wait(1000, {});
  EXPECT_EQ(clock.time_of_day().second, 1);
  EXPECT_EQ(clock.waits(), 1u);
}

TEST(RealClock, TicksAgreeWithTheTimeOfDay) {
  RealClock clock;
  DosTime t = clock.time_of_day();
  int32_t ticks = clock.bios_ticks();
  int64_t ms = ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + int64_t{t.hundredths} * 10;
  // The product passes 32 bits, so ms must stay 64-bit.
  int64_t expected = ms * kTicksPerDay / 86400000;
  // Read a moment apart; allow a second (and midnight in between).
  int64_t diff = (ticks - expected + kTicksPerDay) % kTicksPerDay;
  // The difference is taken modulo a day, so ticks one behind gives kTicksPerDay - 1, hence the
  // upper range.
  EXPECT_TRUE(diff < 20 || diff > kTicksPerDay - 20) << ticks << " vs " << expected;
}

}  // namespace
}  // namespace zolt
