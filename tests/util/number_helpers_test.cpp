/*
 * Checks three integer helpers against tables of a value, two bounds and the expected result, with
 * the ends of the int32_t range among the values.
 */
#include "util/number_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace zolt {
namespace {

struct Case {
  int32_t value, low, high, expected;
};

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(NumberHelpers, LimitToRange) {
  const std::vector<Case> cases = {
      {5, 1, 9, 5}, {0, 1, 9, 1},      {10, 1, 9, 9},    {1, 1, 9, 1},
      {9, 1, 9, 9}, {kMin, -3, 3, -3}, {kMax, -3, 3, 3}, {5, 9, 1, 9},  // low is tested first
  };
  for (const Case& c : cases) EXPECT_EQ(limit_to_range(c.value, c.low, c.high), c.expected) << c.value;
}

TEST(NumberHelpers, StepUpWrap) {
  // Only a value at or above high wraps: 12 gives 1, but -5 gives -4, not low. With kMax as value
  // and high, the wrap must be decided before adding, or the sum would overflow.
  const std::vector<Case> cases = {
      {1, 1, 9, 2}, {8, 1, 9, 9}, {9, 1, 9, 1}, {12, 1, 9, 1}, {0, 1, 9, 1}, {-5, 1, 9, -4}, {kMax, 1, kMax, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(step_up_wrap(c.value, c.low, c.high), c.expected) << c.value;
}

TEST(NumberHelpers, StepDownWrap) {
  // The mirror image: 12 lies above the range and only steps down to 11.
  const std::vector<Case> cases = {
      {9, 1, 9, 8}, {2, 1, 9, 1}, {1, 1, 9, 9}, {0, 1, 9, 9}, {12, 1, 9, 11}, {kMin, kMin, 3, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(step_down_wrap(c.value, c.low, c.high), c.expected) << c.value;
}

}  // namespace
}  // namespace zolt
