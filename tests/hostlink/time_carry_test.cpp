#include "hostlink/time_carry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "door/door_state.h"
#include "hostlink/host_door_fixture.h"
#include "support/case_name.h"
#include "support/fault_run.h"
#include "util/file_replace.h"
#include "util/path_helpers.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The whole minutes of what a run used and what was carried to it are
// charged; the rest is carried on.
struct CountCase {
  const char* name;
  int32_t minutes;
  int32_t carried_ms;
  int64_t used_ms;
  CountedTime counted;
};

class CountRunTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountRunTest, ChargesWholeMinutesAndCarriesTheRest) {
  const CountCase& c = GetParam();
  const CountedTime got = count_run(c.minutes, c.carried_ms, c.used_ms);
  EXPECT_EQ(got.minutes, c.counted.minutes);
  EXPECT_EQ(got.carried_ms, c.counted.carried_ms);
}

INSTANTIATE_TEST_SUITE_P(Runs, CountRunTest,
                         ::testing::Values(CountCase{"nothing_used", 45, 0, 0, {45, 0}},
                                           CountCase{"first_of_three_22_s", 45, 0, 22000, {45, 22000}},
                                           CountCase{"second_of_three_22_s", 45, 22000, 22000, {45, 44000}},
                                           CountCase{"third_of_three_22_s", 45, 44000, 22000, {44, 6000}},
                                           CountCase{"fifth_of_1200_ms", 45, 4800, 1200, {45, 6000}},
                                           CountCase{"the_last_ms_of_a_minute", 45, 59999, 1, {44, 0}},
                                           CountCase{"ten_minutes_thirty", 60, 0, 630000, {50, 30000}},
                                           CountCase{"all_of_it", 2, 30000, 90000, {0, 0}},
                                           CountCase{"more_than_all", 1, 0, 4000000, {0, 0}},
                                           CountCase{"none_left_carries_none", 0, 0, 20000, {0, 0}},
                                           CountCase{"below_zero_read", -5, 0, 20000, {0, 0}}),
                         testing::CaseName());

// The same runs written back when no carry can be kept: rounded to the
// nearest minute.
TEST(NearestMinutesTest, RoundsWhatWasUsedToTheNearestMinute) {
  EXPECT_EQ(nearest_minutes_left(45, 0, 29999), 45);
  EXPECT_EQ(nearest_minutes_left(45, 0, 30000), 44);
  EXPECT_EQ(nearest_minutes_left(45, 20000, 20000), 44);
  EXPECT_EQ(nearest_minutes_left(1, 0, 90000), 0);
}

TEST(TimeCarryTextTest, ReadsBackWhatItWroteAndNothingElse) {
  TimeCarry carry;
  carry.read = {TimeCarry::Kind::Read, 59999, {342, 0x0123456789ABCDEFULL, 1735000000123456789LL, 66306, 1234567}};
  carry.written = {TimeCarry::Kind::Writing, 1, identity_of_bytes("some bytes")};
  const std::string text = time_carry_text(carry);
  std::optional<TimeCarry> back = parse_time_carry(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->read.carried_ms, 59999);
  EXPECT_EQ(back->read.file.changed_ns, 1735000000123456789LL);
  EXPECT_EQ(back->read.file.inode, 1234567u);
  EXPECT_EQ(back->written.kind, TimeCarry::Kind::Writing);
  EXPECT_EQ(back->written.file.hash, identity_of_bytes("some bytes").hash);
  // Every carry has the same length, so that one is written over another.
  carry.read = {};
  carry.written.carried_ms = 7;
  EXPECT_EQ(time_carry_text(carry).size(), text.size());
  // A carry changed anywhere, cut short or grown is no carry.
  for (size_t at : {size_t{0}, size_t{25}, text.size() / 2, text.size() - 3}) {
    std::string changed = text;
    changed[at] = changed[at] == '1' ? '2' : '1';
    EXPECT_FALSE(parse_time_carry(changed)) << at;
  }
  EXPECT_FALSE(parse_time_carry(text.substr(0, text.size() - 1)));
  EXPECT_FALSE(parse_time_carry(text + "\r\n"));
}

// Which drop file a carry counts for.
struct MatchCase {
  const char* name;
  TimeCarry::Kind kind;
  bool same_bytes;
  bool same_change;        // the file's change time, device and inode as named
  int64_t after_carry_ms;  // the file changed this long after the carry
  bool counts;
};

class CarryMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(CarryMatchTest, CountsOnlyForTheFileItNames) {
  const MatchCase& c = GetParam();
  const int64_t carry_changed = 1735000000000000000LL;
  DropFileIdentity info = identity_of_bytes("INFO bytes");
  info.changed_ns = carry_changed + c.after_carry_ms * 1000000;
  info.device = 5;
  info.inode = 77;
  TimeCarry carry;
  carry.written.kind = c.kind;
  carry.written.carried_ms = 12345;
  carry.written.file = identity_of_bytes(c.same_bytes ? "INFO bytes" : "INFO bytez");
  if (c.kind != TimeCarry::Kind::Writing) {
    carry.written.file.changed_ns = info.changed_ns + (c.same_change ? 0 : 1);
    carry.written.file.device = 5;
    carry.written.file.inode = 77;
  }
  EXPECT_EQ(carried_ms_for(carry, info, carry_changed), c.counts ? 12345 : 0);
  // The entry of the file read counts in the same way.
  std::swap(carry.read, carry.written);
  if (c.kind == TimeCarry::Kind::Written) {
    carry.read.kind = TimeCarry::Kind::Read;
    EXPECT_EQ(carried_ms_for(carry, info, carry_changed), c.counts ? 12345 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CarryMatchTest,
    ::testing::Values(MatchCase{"the_file_written", TimeCarry::Kind::Written, true, true, 0, true},
                      MatchCase{"written_hours_later", TimeCarry::Kind::Written, true, true, 3600000, true},
                      MatchCase{"same_bytes_written_again", TimeCarry::Kind::Written, true, false, 0, false},
                      MatchCase{"other_bytes", TimeCarry::Kind::Written, false, true, 0, false},
                      MatchCase{"no_entry", TimeCarry::Kind::None, true, true, 0, false},
                      MatchCase{"being_written_just_after", TimeCarry::Kind::Writing, true, false, 3, true},
                      MatchCase{"being_written_other_bytes", TimeCarry::Kind::Writing, false, false, 3, false},
                      MatchCase{"same_bytes_long_after", TimeCarry::Kind::Writing, true, false, 60000, false},
                      MatchCase{"same_bytes_long_before", TimeCarry::Kind::Writing, true, false, -60000, false}),
    testing::CaseName());

// Runs of the door on a drop file, on the fake clock: each reads INFO.1,
// lasts its time and writes it back.
class CarriedRunsTest : public testing::HostDoorTest {
 protected:
  void SetUp() override {
    HostDoorTest::SetUp();
    set_drop_file_path("C:\\LORD\\");
    set_active(true);
  }

  // LORD's drop file for a new call: 45 minutes (or `minutes`).
  void lord_writes(int minutes = 45) {
    std::vector<std::string> lines = caller_on_com1();
    lines[4] = std::to_string(minutes);
    write_drop_file(1, lines);
  }

  void run_for(int64_t ms) {
    init_host_link();
    read_host_drop_file(*drive.system.fs);
    drive.clock.advance_ms(ms);
    write_host_drop_file();
  }

  std::string line5() { return lines_of("LORD/INFO.1").at(4); }

  // What the next run finds: line 5 less what is carried to it, in ms.
  int64_t time_left_ms() {
    init_host_link();
    read_host_drop_file(*drive.system.fs);
    return int64_t{host_link_state().minutes_read} * 60000 - host_link_state().carried_ms;
  }
};

struct RunsCase {
  const char* name;
  std::vector<int64_t> run_ms;
  std::vector<const char*> line5;  // after each run
};

class CarriedRunsTableTest : public CarriedRunsTest, public ::testing::WithParamInterface<RunsCase> {};

TEST_P(CarriedRunsTableTest, LineFiveAfterEachRun) {
  const RunsCase& c = GetParam();
  lord_writes();
  int64_t used = 0;
  for (size_t i = 0; i < c.run_ms.size(); ++i) {
    run_for(c.run_ms[i]);
    used += c.run_ms[i];
    EXPECT_EQ(line5(), c.line5[i]) << "run " << i + 1;
  }
  // What the runs used is all counted, to a tick of each.
  EXPECT_NEAR(static_cast<double>(time_left_ms()), std::max(0.0, 45 * 60000.0 - static_cast<double>(used)),
              56.0 * static_cast<double>(c.run_ms.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Evenings, CarriedRunsTableTest,
    ::testing::Values(RunsCase{"three_runs_of_22_s", {22000, 22000, 22000}, {"45", "45", "44"}},
                      RunsCase{"five_runs_of_1200_ms", {1200, 1200, 1200, 1200, 1200}, {"45", "45", "45", "45", "45"}},
                      RunsCase{"ten_runs_of_6500_ms",
                               std::vector<int64_t>(10, 6500),
                               {"45", "45", "45", "45", "45", "45", "45", "45", "45", "44"}},
                      RunsCase{"ten_minutes_thirty_then_thirty_one_s", {630000, 31000}, {"35", "34"}},
                      RunsCase{"a_minute_and_a_second_then_the_rest", {61000, 59500}, {"44", "43"}},
                      RunsCase{"to_the_end", {44 * 60000 + 500, 61000}, {"1", "0"}}),
    testing::CaseName());

// LORD writes a new drop file for a new call, even one of the very bytes
// the hub wrote: what was carried in the earlier call is dropped.
TEST_F(CarriedRunsTest, ANewDropFileFromLordDropsTheCarry) {
  lord_writes();
  run_for(22000);
  run_for(22000);
  ASSERT_EQ(line5(), "45");
  ASSERT_NEAR(static_cast<double>(time_left_ms()), 45 * 60000.0 - 44000, 112.0);
  // The same bytes, written later.
  const std::string same = drive.read("LORD/INFO.1");
  const fs::path info = drive.system_path("LORD/INFO.1");
  const fs::file_time_type before = fs::last_write_time(info);
  drive.write("LORD/INFO.1.NEW", same);
  fs::rename(drive.system_path("LORD/INFO.1.NEW"), info);
  fs::last_write_time(info, before + std::chrono::seconds(10));
  EXPECT_EQ(time_left_ms(), 45 * 60000);
  run_for(22000);
  EXPECT_EQ(line5(), "45");
  EXPECT_NEAR(static_cast<double>(time_left_ms()), 45 * 60000.0 - 22000, 56.0);
  // Other minutes from LORD.
  lord_writes(30);
  EXPECT_EQ(time_left_ms(), 30 * 60000);
}

// The door's own time limit is the carried time too.
TEST_F(CarriedRunsTest, TheTimeLimitCountsTheCarry) {
  lord_writes(1);
  run_for(50000);
  ASSERT_EQ(line5(), "1");
  init_host_link();
  read_host_drop_file(*drive.system.fs);
  set_time_left_minutes(1);
  limit_time_left_to_host_timer();
  EXPECT_LE(seconds_left(), 10);
  EXPECT_GE(seconds_left(), 9);
}

// The carry cannot be kept (a hub directory that is not there, a carry
// file made read-only): line 5 is rounded to the nearest minute, and the
// log says why in one line.
struct NoCarryCase {
  const char* name;
  const char* program;  // the executable, below the drive's root
  bool read_only_carry;
};

class NoCarryTest : public CarriedRunsTest, public ::testing::WithParamInterface<NoCarryCase> {};

TEST_P(NoCarryTest, RoundsToTheNearestAndLogsOneLine) {
  drive.system.process.executable = drive.system_path(GetParam().program);
  reset_directory_caches();
  set_log_file("C:\\LORD\\ZOLT.LOG");
  if (GetParam().read_only_carry) {
    drive.write("ZOLT1.SEC", "old\r\n");
    ASSERT_TRUE(drive.system.fs->set_attributes("C:\\ZOLT1.SEC", dos_attr::kReadOnly).ok());
  }
  lord_writes();
  run_for(22000);
  EXPECT_EQ(line5(), "45");
  run_for(40000);
  EXPECT_EQ(line5(), "44");
  const std::string log = drive.read("LORD/ZOLT.LOG");
  EXPECT_EQ(count_of(log, "The time carried between runs cannot be kept in "), 2u) << log;
  EXPECT_EQ(count_of(log, "line 5 of C:\\LORD\\INFO.1 is rounded to the nearest minute.\r\n"), 2u) << log;
  if (GetParam().read_only_carry) {
    EXPECT_EQ(drive.read("ZOLT1.SEC"), "old\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Sysop, NoCarryTest,
                         ::testing::Values(NoCarryCase{"missing_hub_directory", "GONE/ZOLT", false},
                                           NoCarryCase{"read_only_carry_file", "ZOLT", true}),
                         testing::CaseName());

// A run that leaves 44 minutes and 59 s (a carry of 1 s) is failed or
// killed at each file change of its write-back, from a carry of 59 s at
// 45 minutes: the next run finds the time as it was before the run or as
// it is after it, never a minute more or less. Where the carry cannot be
// written, line 5 is rounded to the nearest minute: within half a minute.
class CarryFaultTest : public CarriedRunsTest, public ::testing::WithParamInterface<testing::Fault> {};

TEST_P(CarryFaultTest, NoMinuteLostOrCountedTwice) {
  const testing::Fault& fault = GetParam();
  for (bool first_carry : {true, false}) {
    SCOPED_TRACE(first_carry ? "the first carry of the node" : "a carry there");
    int64_t k = 1;
    for (;; ++k) {
      SCOPED_TRACE("change " + std::to_string(k));
      ASSERT_LT(k, 20);
      fs::remove(drive.system_path("ZOLT1.SEC"));
      lord_writes();
      if (!first_carry) run_for(59000);
      const int64_t before = time_left_ms();
      ASSERT_NEAR(static_cast<double>(before), first_carry ? 45 * 60000.0 : 45 * 60000.0 - 59000, 56.0);
      const int64_t run = 2000;
      const testing::FaultOutcome outcome =
          testing::run_with_fault(drive.system, drive.system_path(), "C:\\", fault, k, [&] { run_for(run); });
      if (!outcome.fired) break;
      EXPECT_EQ(outcome.killed, fault.kill);
      EXPECT_EQ(lines_of("LORD/INFO.1").size(), 14u);
      const int64_t after = time_left_ms();
      const int64_t counted = before - after;
      // A tick either way for the clock's ticks.
      const bool as_before = counted == 0;
      const bool as_after = counted >= run - 56 && counted <= run + 56;
      const bool rounded = !fault.kill && std::abs(counted - run) <= 30000;
      EXPECT_TRUE(as_before || as_after || rounded) << counted << " ms counted, line 5 " << line5();
      // A temporary of the carry is left only by a kill, and goes at the
      // next start.
      if (fault.kill) remove_stale_temporaries("C:");
      EXPECT_FALSE(testing::replacement_left(drive.system_path()));
      // And the next run counts on from there.
      run_for(1000);
      EXPECT_NEAR(static_cast<double>(time_left_ms()), static_cast<double>(after - 1000), 56.0);
    }
    EXPECT_GE(k, first_carry ? 4 : 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CarryFaultTest, ::testing::ValuesIn(testing::kFaults), testing::CaseName());

}  // namespace
}  // namespace zolt
