// Texts are byte strings of at most kMaxText bytes; stored fields have
// smaller limits. cut_text() is how a value is fitted to its limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolt {

inline constexpr std::size_t kMaxText = 255;

// The first `limit` bytes of `text` (all of it when shorter).
inline std::string cut_text(std::string_view text, std::size_t limit = kMaxText) {
  return std::string(text.substr(0, limit));
}

}  // namespace zolt
