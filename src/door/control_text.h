// Fixed texts written with "^P" standing for the control-code byte 0x10,
// so that "^PC0F" reads as it is meant instead of as a C++ hex escape.
// Only for the program's own literals: a caller's text never goes through
// them. `ctl` makes a string to join with others; `_ctl` makes a constant,
// for tables and other compile-time texts:
//
//   door_write(ctl("^PC0AHello, ") + name);
//   constexpr std::string_view kRule = "^PC0A-=-="_ctl;
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolt {

// The spelled text of a `_ctl` literal with each "^P" turned into 0x10, made
// while compiling.
template <size_t N>
struct ControlLiteral {
  char text[N] = {};
  size_t size = 0;

  consteval ControlLiteral(const char (&spelled)[N]) {
    for (size_t i = 0; i + 1 < N; ++i) {
      if (spelled[i] == '^' && i + 2 < N && spelled[i + 1] == 'P') {
        text[size++] = '\x10';
        ++i;
      } else {
        text[size++] = spelled[i];
      }
    }
  }
};

// The literal's bytes live as long as the program (a template parameter
// object), so the view can be kept in a table.
template <ControlLiteral L>
constexpr std::string_view operator""_ctl() {
  return {L.text, L.size};
}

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
