#pragma once

#include <string_view>

namespace zolt {

// Writes all of the text to descriptor `fd` as it is, again after an
// interrupted write; gives up at the first failing one.
// True when every byte was written.
bool write_fully(int fd, std::string_view text);
// Writes the text to the system's standard output as it is.
inline void write_standard_output(std::string_view text) { write_fully(1, text); }

}  // namespace zolt
