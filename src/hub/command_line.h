// States kUsageCheck and kReadCommandLine: the usage screen for a run without parameters, and the
// hub's keywords and switches.
#pragma once

#include <cstdint>

namespace zolt {

uint16_t usage_check(uint16_t next_state);
uint16_t read_command_line(uint16_t next_state);

}  // namespace zolt
