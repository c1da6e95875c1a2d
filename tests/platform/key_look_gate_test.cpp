/*
 * Puts scripted questions to a KeyLookGate and checks which of them may look. The questions of a
 * case run in order against one gate, so an answer depends on the looks and wakes before it. Times
 * are plain numbers handed to due(), so nothing here waits on a real clock.
 */
#include "platform/console/key_look_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace zolt {
namespace {

struct Question {
  int64_t at_ms;
  bool woke_before;
  bool looks;
};

struct GateCase {
  const char* name;
  std::vector<Question> questions;
};

class KeyLookGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(KeyLookGateTest, LooksOncePerTickOrAfterASleep) {
  KeyLookGate gate;
  const std::vector<Question>& qs = GetParam().questions;
  for (size_t i = 0; i < qs.size(); ++i) {
    // The wake comes before the question, since it is this question that the sleep must let
    // through.
    if (qs[i].woke_before) gate.woke();
    EXPECT_EQ(gate.due(qs[i].at_ms), qs[i].looks) << "question " << i << " at " << qs[i].at_ms << " ms";
  }
}

constexpr int64_t kTick = KeyLookGate::kLookIntervalMs;

// In the last case the woken look at 1030 restarts the interval, so 1000 + kTick is still 30 ms
// early.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyLookGateTest,
    ::testing::Values(
        GateCase{"first_question_looks", {{1000, false, true}}},
        GateCase{"questions_within_a_tick_do_not",
                 {{1000, false, true}, {1000, false, false}, {1000 + kTick - 1, false, false}}},
        GateCase{"a_tick_later_looks_again",
                 {{1000, false, true}, {1000 + kTick, false, true}, {1000 + kTick + 1, false, false}}},
        GateCase{"a_sleep_lets_the_next_question_look",
                 {{1000, false, true}, {1001, true, true}, {1002, false, false}}},
        GateCase{"a_sleep_is_used_once", {{1000, false, true}, {1001, true, true}, {1001, false, false}}},
        GateCase{"a_look_restarts_the_tick",
                 {{1000, false, true}, {1030, true, true}, {1000 + kTick, false, false}, {1030 + kTick, false, true}}}),
    testing::CaseName());

}  // namespace
}  // namespace zolt
