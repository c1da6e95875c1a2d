#pragma once

#include <string_view>

namespace zolt {

// One line on the host's standard error (a newline is added).
void write_standard_error_line(std::string_view line);

}  // namespace zolt
