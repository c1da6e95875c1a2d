// Fixed texts written with "^P" standing for the control-code byte 0x10,
// so that "^PC0F" reads as it is meant instead of as a C++ hex escape.
// Only for the program's own literals: a caller's text never goes through
// it.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

inline std::string ctl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] == 'P') {
      out += '\x10';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace zolt
