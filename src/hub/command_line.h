// States kUsageCheck and kReadCommandLine: the usage screen for a run without parameters, and the
// hub's keywords and switches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zolt {

// The exit code of a command line the program refuses: an unknown option
// (unknown_option), answered with the usage line on standard error.
inline constexpr int kUsageExitCode = 2;

// The first parameter that begins with "--" other than --help and
// --version, the options the program knows; nothing when there is none. No
// door switch has "-" for its letter, so such a parameter is a mistake to
// refuse, not a switch to pass by.
std::optional<std::string> unknown_option(const std::vector<std::string>& args);

uint16_t usage_check(uint16_t next_state);
uint16_t read_command_line(uint16_t next_state);

}  // namespace zolt
