// Bounded stepping of signed 32-bit numbers (menu cursors, record numbers).
#pragma once

#include <cstdint>

namespace zolt {

// low when value < low, high when value > high, else value (in that order,
// so a range with low > high gives low for values below it).
int32_t limit_to_range(int32_t value, int32_t low, int32_t high);
// value + 1, or low once value has reached high (or passed it).
int32_t step_up_wrap(int32_t value, int32_t low, int32_t high);
// value - 1, or high once value has reached low (or passed it).
int32_t step_down_wrap(int32_t value, int32_t low, int32_t high);

}  // namespace zolt
