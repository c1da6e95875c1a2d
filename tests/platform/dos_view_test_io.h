// Bytes in and out of files through the DOS view, for its tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/dos_view.h"

namespace zolt::testing {

inline std::span<const uint8_t> dos_bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The file's first 4 KiB through the view, or "<error N>" when it cannot
// be opened.
inline std::string read_all(DosView& view, std::string_view dos) {
  DosResult<int> h = view.open(dos, OpenMode::Read);
  if (!h.ok()) return "<error " + std::to_string(h.code) + ">";
  std::string out(4096, '\0');
  DosResult<size_t> n = view.read(h.value, {reinterpret_cast<uint8_t*>(out.data()), out.size()});
  view.close(h.value);
  out.resize(n.value);
  return out;
}

}  // namespace zolt::testing
