/*
 * Clamps or steps a number within a range; each step compares before it adds or subtracts, so it
 * cannot overflow.
 */
#include "util/number_helpers.h"

namespace zolt {

int32_t limit_to_range(int32_t value, int32_t low, int32_t high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

int32_t step_up_wrap(int32_t value, int32_t low, int32_t high) { return value >= high ? low : value + 1; }

int32_t step_down_wrap(int32_t value, int32_t low, int32_t high) { return value <= low ? high : value - 1; }

}  // namespace zolt
