// The caller's keys driven by a byte string: the bytes arrive in chunks at
// set times on the fake clock and are read with get_key until every byte is
// used up. Shared by the remote-key fuzz target and by the door tests that
// replay its corpus and run it on seeded random input.
//
// Input: a first byte of flags (bit 0: every chunk arrives at once, before
// the first key is read), then chunks [delay in clock ticks][n][n bytes, or
// what is left]; a chunk arrives its delay after the chunk before it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "door/door_state.h"
#include "door/prompts.h"
#include "platform/clock.h"
#include "platform/line/connection.h"
#include "serial/port_ops.h"
#include "util/program_end.h"

namespace zolt::testing {

// The caller's side of the line: chunks of bytes and the clock tick from
// which each one can be read.
struct CallerSchedule {
  struct Chunk {
    int32_t due_tick;
    std::string bytes;
  };
  explicit CallerSchedule(Clock& c) : clock(c) {}
  Clock& clock;
  std::deque<Chunk> chunks;
  size_t total_bytes = 0;
  bool at_once = false;
  size_t undelivered() const {
    size_t n = 0;
    for (const Chunk& c : chunks) n += c.bytes.size();
    return n;
  }
};

// Hands out what has arrived, as much as the reader asks for.
class ScheduledCaller final : public Connection {
 public:
  explicit ScheduledCaller(std::shared_ptr<CallerSchedule> s) : s_(std::move(s)) {}
  size_t read_some(std::span<uint8_t> into) override {
    size_t n = 0;
    const int32_t now = s_->clock.bios_ticks();
    while (n < into.size() && !s_->chunks.empty() && s_->chunks.front().due_tick <= now) {
      std::string& bytes = s_->chunks.front().bytes;
      size_t take = std::min(bytes.size(), into.size() - n);
      for (size_t i = 0; i < take; ++i) into[n + i] = static_cast<uint8_t>(bytes[i]);
      bytes.erase(0, take);
      n += take;
      if (bytes.empty()) s_->chunks.pop_front();
    }
    return n;
  }
  size_t write_some(std::span<const uint8_t> bytes) override { return bytes.size(); }
  int wait_handle() const override { return -1; }
  bool hung_up() override { return false; }

 private:
  std::shared_ptr<CallerSchedule> s_;
};

// The longest stretch the chunks may cover: an hour, well inside the call's
// time limit; later chunks come without delay.
inline constexpr int32_t kLongestSchedule = 65520;

// Reads the input's chunks into the schedule, starting now.
inline void load_schedule(CallerSchedule& s, std::span<const uint8_t> data) {
  s.chunks.clear();
  s.total_bytes = 0;
  s.at_once = false;
  if (data.empty()) return;
  s.at_once = (data[0] & 1) != 0;
  const int32_t start = s.clock.bios_ticks();
  int32_t due = start;
  size_t at = 1;
  while (at + 1 < data.size()) {
    const uint8_t delay = data[at];
    const size_t len = std::min<size_t>(data[at + 1], data.size() - at - 2);
    at += 2;
    // Only a chunk with bytes waits: a silence stays under the keyboard
    // time-out.
    if (len == 0) continue;
    if (!s.at_once && due - start + delay <= kLongestSchedule) due += delay;
    s.chunks.push_back({due, std::string(reinterpret_cast<const char*>(data.data() + at), len)});
    s.total_bytes += len;
    at += len;
  }
}

// The keys get_key hands out for bytes that are all there at once. ESC [
// or ESC O opens a sequence: bytes 0x20-0x3F, then a final byte 0x40-0x7E;
// A, B, C or D as the final (a to d too when no byte came before it) give
// the extended cursor key,
// any other final gives nothing, and the bytes that are there of an
// unfinished one give nothing. A sequence of more than 64 bytes from its
// ESC to its final gives nothing, whatever its final. A byte outside
// 0x20-0x7E abandons the sequence and is read afresh. ESC or ESC [ / ESC O
// with nothing after give ESC; ESC ESC is read as the second ESC; ESC and
// another byte give that byte; any other byte is itself.
inline std::string keys_for_bytes_at_once(std::string_view b) {
  auto cursor = [](char f) -> std::string {
    switch (f) {
      case 'A':
      case 'a':
        return std::string("\0H", 2);
      case 'B':
      case 'b':
        return std::string("\0P", 2);
      case 'C':
      case 'c':
        return std::string("\0M", 2);
      case 'D':
      case 'd':
        return std::string("\0K", 2);
      default:
        return "";
    }
  };
  std::string keys;
  size_t i = 0;
  while (i < b.size()) {
    if (b[i] != 0x1B) {
      keys += b[i++];
      continue;
    }
    if (i + 1 == b.size()) {
      keys += '\x1b';
      break;
    }
    char second = b[i + 1];
    if (second == 0x1B) {
      ++i;
      continue;
    }
    if (second != '[' && second != 'O') {
      keys += second;
      i += 2;
      continue;
    }
    if (i + 2 == b.size()) {
      keys += '\x1b';
      break;
    }
    size_t j = i + 2;
    while (j < b.size() && static_cast<uint8_t>(b[j]) >= 0x20 && static_cast<uint8_t>(b[j]) <= 0x3F) ++j;
    if (j == b.size()) break;
    auto f = static_cast<uint8_t>(b[j]);
    if (f < 0x40 || f > 0x7E) {
      i = j;
      continue;
    }
    const bool has_parameters = j > i + 2;
    const bool too_long = j - i + 1 > 64;
    if (!too_long && (!has_parameters || (f >= 'A' && f <= 'D'))) keys += cursor(b[j]);
    i = j + 1;
  }
  return keys;
}

namespace remote_key_detail {

inline std::string hex_text(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    auto b = static_cast<uint8_t>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
    out += ' ';
  }
  return out;
}

}  // namespace remote_key_detail

// Reads keys while the caller has bytes coming, has bytes waiting or keys
// are pending. The door must be active with a caller, on a ScheduledCaller of
// `s`, with a keyboard nobody types on. Returns an empty text when every
// check held, otherwise what failed: the program ended (an async error, a
// time-out), a key left a serial status behind, the wait made no progress,
// more keys than bytes, or (all at once) keys other than the model's.
inline std::string run_remote_keys(CallerSchedule& s) {
  using remote_key_detail::hex_text;
  std::string all_bytes;
  for (const CallerSchedule::Chunk& c : s.chunks) all_bytes += c.bytes;
  // A last key some ticks after everything else, past every wait of a
  // sequence: a sequence that gives no key at the end of the input would
  // otherwise leave get_key waiting for a key that never comes.
  constexpr char kLastKey = '\r';
  const int32_t last_due = s.chunks.empty() ? s.clock.bios_ticks() : s.chunks.back().due_tick;
  s.chunks.push_back({last_due + 20, std::string(1, kLastKey)});
  std::string keys;
  size_t reads = 0;
  try {
    while (s.undelivered() > 0 || port_char_ready() || !door_state().pending_keys.empty()) {
      if (++reads > 2 * s.total_bytes + 2) return "no progress after " + std::to_string(keys.size()) + " keys";
      keys += get_key();
      if (port_status() != 0)
        return "serial status " + std::to_string(port_status()) + " after key " + std::to_string(keys.size());
      if (door_state().pending_keys.size() > 50) return "more than 50 pending keys";
    }
  } catch (const ProgramEnd& end) {
    return "the program ended (code " + std::to_string(end.code) + ") after " + std::to_string(keys.size()) + " keys";
  }
  if (keys.empty() || keys.back() != kLastKey) return "the last key was not read after the sequences";
  keys.pop_back();
  if (keys.size() > s.total_bytes)
    return std::to_string(keys.size()) + " keys from " + std::to_string(s.total_bytes) + " bytes";
  if (s.at_once) {
    std::string expected = keys_for_bytes_at_once(all_bytes);
    if (keys != expected)
      return "keys " + hex_text(keys) + "for bytes " + hex_text(all_bytes) + "expected " + hex_text(expected);
  }
  return "";
}

}  // namespace zolt::testing
