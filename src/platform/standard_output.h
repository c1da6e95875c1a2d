#pragma once

#include <string_view>

namespace zolt {

// Writes the text to the host's standard output as it is.
void write_standard_output(std::string_view text);

}  // namespace zolt
