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

// The keys get_key hands out for bytes that are all there at once: ESC [
// and A, B, C or D (either case) are an extended cursor key; ESC [ and
// another byte give that byte; ESC and a byte other than "[" give that byte;
// ESC or ESC [ with nothing after give ESC; any other byte is itself.
inline std::string keys_for_bytes_at_once(std::string_view b) {
  std::string keys;
  size_t i = 0;
  while (i < b.size()) {
    char c = b[i++];
    if (c != 0x1B) {
      keys += c;
      continue;
    }
    if (i == b.size()) {
      keys += c;
      continue;
    }
    char second = b[i++];
    if (second != '[') {
      keys += second;
      continue;
    }
    if (i == b.size()) {
      keys += '\x1b';
      continue;
    }
    char final_byte = b[i++];
    switch (final_byte) {
      case 'A': case 'a': keys += std::string("\0H", 2); break;
      case 'B': case 'b': keys += std::string("\0P", 2); break;
      case 'C': case 'c': keys += std::string("\0M", 2); break;
      case 'D': case 'd': keys += std::string("\0K", 2); break;
      default: keys += final_byte; break;
    }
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
// are pending. The door must be active and remote on a ScheduledCaller of
// `s`, with a keyboard nobody types on. Returns an empty text when every
// check held, otherwise what failed: the program ended (an async error, a
// time-out), a key left a serial status behind, the wait made no progress,
// more keys than bytes, or (all at once) keys other than the model's.
inline std::string run_remote_keys(CallerSchedule& s) {
  using remote_key_detail::hex_text;
  std::string all_bytes;
  for (const CallerSchedule::Chunk& c : s.chunks) all_bytes += c.bytes;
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
  if (keys.size() > s.total_bytes)
    return std::to_string(keys.size()) + " keys from " + std::to_string(s.total_bytes) + " bytes";
  if (s.at_once) {
    std::string expected = keys_for_bytes_at_once(all_bytes);
    if (keys != expected) return "keys " + hex_text(keys) + "for bytes " + hex_text(all_bytes) + "expected " + hex_text(expected);
  }
  return "";
}

}  // namespace zolt::testing
