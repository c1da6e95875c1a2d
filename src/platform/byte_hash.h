// The 64-bit FNV-1a hash of a run of bytes: the check the program's own
// records carry (journal, directory record, time carry, list count), so
// that a record cut short or changed is not taken. Its value is part of
// those files: it never changes.
#pragma once

#include <cstdint>
#include <string_view>

namespace zolt {

inline uint64_t fnv1a_64(std::string_view bytes) {
  uint64_t h = 14695981039346656037ULL;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace zolt
