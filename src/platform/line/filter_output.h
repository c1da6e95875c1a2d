// The line side of a connection filter that re-encodes the caller's bytes
// (telnet escaping, UTF-8). One caller byte becomes one to four line bytes,
// yet a write still counts the caller's bytes and never blocks: a caller
// byte whose line form a short write cut in two counts as taken, and the
// rest of its form waits here. Bytes the filter sends of its own (protocol
// answers) wait here too. Whatever waits goes out before anything new.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/line/connection.h"

namespace zolt {

class FilterOutput {
 public:
  // Caller bytes encoded per write to the line, and the longest line form
  // of one caller byte.
  static constexpr size_t kChunk = 1024;
  static constexpr size_t kMaxForm = 4;

  FilterOutput();

  // Puts bytes behind whatever waits.
  void queue(std::span<const uint8_t> bytes);
  // Writes what waits as far as the line takes it; true when nothing waits.
  bool flush(Connection& line);
  bool empty() const { return head_ == waiting_.size(); }

  // Writes `bytes` through `encode`, in chunks of at most kChunk bytes, and
  // returns how many of them the line took. `encode(in, out, ends)` writes
  // the line form of `in` to `out` (room for kMaxForm bytes a caller byte),
  // sets ends[i] to the end of caller byte i's form in `out`, and returns the
  // form's length. Nothing is taken while bytes still wait.
  template <class Encode>
  size_t write(Connection& line, std::span<const uint8_t> bytes, Encode&& encode) {
    if (!flush(line)) return 0;
    size_t taken = 0;
    while (!bytes.empty()) {
      std::span<const uint8_t> chunk = bytes.first(bytes.size() < kChunk ? bytes.size() : kChunk);
      size_t length = encode(chunk, std::span<uint8_t>(form_), std::span<uint16_t>(ends_));
      size_t sent = send(line, std::span<const uint8_t>(form_.data(), length),
                         std::span<const uint16_t>(ends_.data(), chunk.size()));
      taken += sent;
      if (sent < chunk.size()) break;
      bytes = bytes.subspan(chunk.size());
    }
    return taken;
  }

 private:
  // One write of an encoded chunk; the caller bytes it took.
  size_t send(Connection& line, std::span<const uint8_t> form, std::span<const uint16_t> ends);

  std::vector<uint8_t> waiting_;
  size_t head_ = 0;
  std::array<uint8_t, kChunk * kMaxForm> form_{};
  std::array<uint16_t, kChunk> ends_{};
};

}  // namespace zolt
