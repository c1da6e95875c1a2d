// The output path driven by a byte string read as a list of operations:
// texts written in send mode or measured in plain mode, with clock steps,
// status pages, graphics mode, local mode and screen operations between
// them, so the code parser's state carries from one text to the next. Shared
// by the interpreter's fuzz target and by the door tests that replay its
// corpus and run it on seeded random input.
//
// The door must be active with a caller on COM1, with AlwaysKeys as the keyboard, so
// that a pause code never waits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/door_state.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "support/backquote_hook.h"
#include "support/fake_clock.h"
#include "support/memory_connection.h"
#include "util/program_end.h"

namespace zolt::testing {

// A keyboard with a key on every call. No extended keys: those would reach
// the sysop keys, and F10 ends the call.
class AlwaysKeys final : public Keyboard {
 public:
  bool key_pressed() override { return true; }
  uint8_t read_key() override {
    static constexpr char kKeys[] = "x\r 1q\b";
    uint8_t k = static_cast<uint8_t>(kKeys[next_]);
    next_ = (next_ + 1) % (sizeof kKeys - 1);
    return k;
  }

 private:
  size_t next_ = 0;
};

struct InterpretRig {
  TextScreen& screen;
  FakeClock& clock;
  MemoryConnection& caller;
  std::string* received = nullptr;  // what the caller got, when kept
};

// How far a plain-mode result may run past 255 characters: a code left open
// by the text before comes out when the text breaks it, at most 44 kept
// characters after the ^P of which the text's own breaking character is one
// or, when the 44 are all old, is not kept; and seven characters for every
// "<PAUSE>".
inline constexpr size_t kLongestOpenCode = 43;

namespace interpret_detail {

inline size_t count_pause_markers(std::string_view s) {
  size_t n = 0;
  for (size_t at = s.find("<PAUSE>"); at != std::string_view::npos; at = s.find("<PAUSE>", at + 1)) ++n;
  return n;
}

inline std::string check_door(const TextScreen& s, size_t op) {
  const DoorState& d = door_state();
  auto where = [&] { return " after operation " + std::to_string(op); };
  if (s.cursor_col() < s.win_left() || s.cursor_col() > s.win_right() || s.cursor_row() < s.win_top() ||
      s.cursor_row() > s.win_bottom())
    return "cursor outside the window" + where();
  if ((d.foreground & 0x70) != 0 || d.background > 7) return "colour state out of range" + where();
  if (d.pending_keys.size() > 50) return "more than 50 pending keys" + where();
  if (static_cast<uint8_t>(d.output_target) > 2) return "output target out of range" + where();
  return "";
}

}  // namespace interpret_detail

// Reads the input as operations [op][n][text of n bytes, or what is left]
// (some operations take only n) and carries them out. The first byte sets
// the run: bit 0 installs BackquoteHook, bit 1 turns the status line off.
// Returns an empty text when every check held, otherwise what failed:
// the program ended, a plain-mode result ran too long, the cursor left the
// window, the colour or key state went out of range.
inline std::string run_interpret_ops(std::span<const uint8_t> data, InterpretRig rig) {
  using namespace interpret_detail;
  if (data.empty()) return "";
  DoorState& d = door_state();
  if (data[0] & 1) d.character_hook = BackquoteHook{};
  d.status_line_on = (data[0] & 2) == 0;
  int64_t advanced_ms = 0;
  size_t at = 1;
  size_t op = 0;
  try {
    while (at + 1 < data.size()) {
      const uint8_t code = data[at];
      const uint8_t n = data[at + 1];
      at += 2;
      const int kind = code % 16;
      std::string text;
      if (kind <= 10) {
        size_t len = std::min<size_t>(n, data.size() - at);
        text.assign(reinterpret_cast<const char*>(data.data() + at), len);
        at += len;
      }
      switch (kind) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
          door_write(text);
          break;
        case 5:
        case 6:
        case 7: {
          std::string plain = strip_codes(text);
          size_t limit = 255 + kLongestOpenCode + 7 * count_pause_markers(plain);
          if (plain.size() > limit)
            return "plain-mode result of " + std::to_string(plain.size()) + " characters after operation " +
                   std::to_string(op);
          break;
        }
        case 8:
          door_write_line(text);
          break;
        case 9:
          door_write_centered(text);
          break;
        case 10:
          center_cursor(code >> 4 << 3, text);
          break;
        case 11:
          // Time passes, within the call's time limit.
          if (advanced_ms < int64_t{90} * 60 * 1000) {
            rig.clock.advance_ms(int64_t{n} * 50);
            advanced_ms += int64_t{n} * 50;
          }
          break;
        case 12:
          set_status_page(n == 255 ? 255 : static_cast<uint8_t>(n % 7));
          break;
        case 13:
          d.graphics_mode = static_cast<int8_t>(n % 5);
          break;
        case 14:
          switch (n % 4) {
            case 0:
              clear_screen();
              break;
            case 1:
              goto_xy(code >> 4 << 2 | (n >> 6), n >> 2);
              break;
            case 2:
              clear_to_eol();
              break;
            default:
              clear_rows(code >> 4, n >> 5, n >> 2 & 31);
              break;
          }
          break;
        default:
          if (code & 0x10)
            set_local((n & 1) != 0);
          else
            set_colours(n >> 4, n & 15);
          break;
      }
      std::string failure = check_door(rig.screen, op);
      if (!failure.empty()) return failure;
      std::string got = rig.caller.take_written();
      if (rig.received) *rig.received += got;
      ++op;
    }
  } catch (const ProgramEnd& end) {
    return "the program ended (code " + std::to_string(end.code) + ") at operation " + std::to_string(op);
  }
  return "";
}

}  // namespace zolt::testing
