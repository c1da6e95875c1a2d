// The caller's terminal keys as escape sequences (ECMA-48): a CSI (ESC [,
// parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte
// 0x40-0x7E) or an SS3 (ESC O and its byte) is one key press. Only the four
// cursor keys have a meaning to the door; every other sequence (function
// keys, editing keys, Shift-Tab, bracketed-paste markers) is one key that
// gives nothing.
//
// A byte that cannot be part of a sequence abandons it and is read afresh
// (an ESC opens a new one). A sequence is at most kLongestSequence bytes
// from its ESC to its final byte: no terminal sends a longer key, so one
// that goes on is read to its end (its final byte, a byte that abandons it,
// or a time-out) and gives no key; none of its bytes reaches a menu.
#pragma once

#include <cstdint>

namespace zolt {

inline constexpr int kLongestSequence = 64;

// The scan code a sequence with this introducer and final byte gives, with
// or without parameters (modifiers) before the final; 0 for a sequence that
// gives no key.
uint8_t sequence_scan_code(uint8_t introducer, uint8_t final_byte, bool has_parameters);

// What the caller's bytes so far give.
enum class CallerKeyResult : uint8_t {
  More,       // an open sequence: the next byte decides
  Key,        // a key: the byte itself, or ESC
  CursorKey,  // an extended key: 0, then the scan code
  NoKey,      // a sequence without meaning to the door ended
};

// Reads the caller's keys one byte at a time. It keeps an open sequence
// between calls, so its reader may stop after any byte and go on later.
class CallerKeyReader {
 public:
  struct Step {
    CallerKeyResult result;
    uint8_t value;  // the key (Key) or the scan code (CursorKey)
  };
  // Whether a sequence is open: its next byte is awaited for wait_ticks()
  // clock ticks, and time_out() ends it when none comes by then.
  bool in_sequence() const { return state_ != State::Ground; }
  // Whether time_out() gives a key (ESC) rather than nothing.
  bool time_out_gives_key() const;
  int32_t wait_ticks() const;
  Step take(uint8_t b);
  Step time_out();
  void reset() { *this = CallerKeyReader{}; }

  enum class State : uint8_t { Ground, Escape, Introduced, Parameters, Overlong };

 private:
  State state_ = State::Ground;
  uint8_t introducer_ = 0;
  int length_ = 0;  // bytes of the open sequence, from its ESC
};

}  // namespace zolt
