#include "hub/fault_hooks.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "serial/serial_layer.h"
#include "support/case_name.h"
#include "support/fake_environment.h"
#include "support/temp_drive.h"

namespace zolt {
namespace {

using testing::CaseName;

struct CountCase {
  const char* name;
  std::string text;
  std::optional<int64_t> count;
};

const CountCase kCounts[] = {
    {"first_call", "1", 1},
    {"many_digits", "1234", 1234},
    {"leading_zero", "007", 7},
    {"largest", "9223372036854775807", INT64_MAX},
    {"zero_is_no_call", "0", std::nullopt},
    {"empty", "", std::nullopt},
    {"negative", "-3", std::nullopt},
    {"plus_sign", "+3", std::nullopt},
    {"leading_space", " 3", std::nullopt},
    {"trailing_text", "3x", std::nullopt},
    {"trailing_space", "3 ", std::nullopt},
    {"letters", "abc", std::nullopt},
    {"past_64_bits", "9223372036854775808", std::nullopt},
};

class FaultCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(FaultCount, TakesOnlyDecimalCallNumbersFromOne) {
  EXPECT_EQ(parse_fault_count(GetParam().text), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Values, FaultCount, ::testing::ValuesIn(kCounts), CaseName());

// Whether a create through the view succeeds after the hooks were applied
// with the given variables.
bool first_create_succeeds(const std::map<std::string, std::string>& vars) {
  testing::TempDrive drive;
  drive.env.vars = vars;
  apply_fault_hooks(drive.env, drive.fs());
  const DosResult<int> created = drive.fs().create("C:\\FIRST.TXT");
  if (created.ok()) drive.fs().close(created.value);
  return created.ok();
}

struct HookCase {
  const char* name;
  std::map<std::string, std::string> vars;
  bool first_create_fails;  // in a build with the hooks
};

const HookCase kHooks[] = {
    {"none_set", {}, false},
    {"fail_at_first", {{"ZOLT_TEST_FAIL_AT", "1"}}, true},
    {"fail_at_second", {{"ZOLT_TEST_FAIL_AT", "2"}}, false},
    {"fail_at_malformed", {{"ZOLT_TEST_FAIL_AT", "1x"}}, false},
    {"fail_at_zero", {{"ZOLT_TEST_FAIL_AT", "0"}}, false},
    // The kill hook wins; it is set past the first call, so nothing dies.
    {"kill_at_wins_over_fail_at", {{"ZOLT_TEST_KILL_AT", "5"}, {"ZOLT_TEST_FAIL_AT", "1"}}, false},
    {"malformed_kill_at_still_wins", {{"ZOLT_TEST_KILL_AT", "x"}, {"ZOLT_TEST_FAIL_AT", "1"}}, false},
};

class FaultHooks : public ::testing::TestWithParam<HookCase> {};

// A build without the hooks never looks at the variables.
TEST_P(FaultHooks, FailTheNumberedCallOnlyInABuildWithThem) {
  const HookCase& c = GetParam();
  EXPECT_EQ(first_create_succeeds(c.vars), !(kFaultHooksBuilt && c.first_create_fails));
}

INSTANTIATE_TEST_SUITE_P(Variables, FaultHooks, ::testing::ValuesIn(kHooks), CaseName());

struct StallCase {
  const char* name;
  const char* value;  // nullptr: not set
  int stall_seconds;  // in a build with the hooks
};

const StallCase kStalls[] = {
    {"not_set", nullptr, kTransmitStallSeconds},
    {"shortened", "3", 3},
    {"shortest", "1", 1},
    {"the_default", "30", 30},
    {"longer_than_the_default", "31", kTransmitStallSeconds},
    {"zero", "0", kTransmitStallSeconds},
    {"not_a_number", "3s", kTransmitStallSeconds},
    {"past_64_bits", "9223372036854775808", kTransmitStallSeconds},
};

class StallHook : public ::testing::TestWithParam<StallCase> {
 protected:
  void TearDown() override { reset_serial_layer(); }
};

// Only a build with the hooks looks at the variable; a value it cannot take
// leaves the limit as it was.
TEST_P(StallHook, ShortensTheStallLimitOnlyInABuildWithTheHooks) {
  const StallCase& c = GetParam();
  reset_serial_layer();
  FakeEnvironment env;
  if (c.value) env.vars["ZOLT_TEST_STALL_SECONDS"] = c.value;
  apply_stall_hook(env);
  EXPECT_EQ(serial_layer().stall_seconds, kFaultHooksBuilt ? c.stall_seconds : kTransmitStallSeconds);
}

INSTANTIATE_TEST_SUITE_P(Values, StallHook, ::testing::ValuesIn(kStalls), CaseName());

}  // namespace
}  // namespace zolt
