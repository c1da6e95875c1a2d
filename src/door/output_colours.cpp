// Colours: the door's record of the current colours, the local attribute,
// and the ANSI texts sent to the caller on a change.
#include "door/output_parts.h"

#include "door/control_output.h"
#include "door/door_state.h"
#include "util/text_helpers.h"

namespace zolt {
namespace output {
namespace {

constexpr std::string_view kForegroundText[8] = {"\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m",
                                                 "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m"};
constexpr std::string_view kBackgroundText[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                                                 "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};

bool sending_colour() { return !is_local() && door_state().graphics_mode >= 1; }

// A foreground change: the door's record and the local attribute now, and
// for the caller (when colours are sent) the reset, bold, blink,
// background and foreground texts in this order, added to `seq`.
void change_foreground(uint8_t x, Sequence& seq) {
  DoorState& d = door_state();
  if (x == d.foreground) return;
  d.foreground = x;
  TextScreen& s = screen();
  s.set_text_attr(static_cast<uint8_t>((s.text_attr() & 0x70) | (x & 0x8F)));
  if (!sending_colour()) return;
  uint8_t colour = x & 0x7F;
  seq.add_csi('m', 0);
  if (colour > 7) seq.add_csi('m', 1);
  if (x & 0x80) seq.add_csi('m', 5);
  seq.add_colour(ansi_background_text(d.background));
  seq.add_colour(ansi_foreground_text(x & 0x77));
}

// A background change, as change_foreground.
void change_background(uint8_t x, Sequence& seq) {
  DoorState& d = door_state();
  if (x == d.background) return;
  if (x > 7) x = static_cast<uint8_t>(x - 8);
  d.background = x;
  TextScreen& s = screen();
  s.set_text_attr(static_cast<uint8_t>((s.text_attr() & 0x8F) | ((x & 0x07) << 4)));
  if (!sending_colour()) return;
  seq.add_colour(ansi_background_text(x));
}

// Sends what the changes added, as one sequence of sequences, to the sides
// the output target names: a change made while output goes to the local
// screen only (and after the door went inactive) sends the caller nothing.
void send_changes(const Sequence& seq) {
  if (seq.count == 0) return;
  send_sequences(seq);
  use_bios_video();
}

}  // namespace

}  // namespace output

using namespace output;

void set_foreground(uint8_t x) {
  Sequence seq;
  change_foreground(x, seq);
  send_changes(seq);
}

void set_background(uint8_t x) {
  Sequence seq;
  change_background(x, seq);
  send_changes(seq);
}

// Both changes go out in one step: the background's text follows the
// foreground's, and the local attribute ends as after two steps, since the
// foreground's texts begin with a reset.
void set_colours(uint8_t background, uint8_t foreground) {
  if (background > 7) {
    background = static_cast<uint8_t>(background - 8);
    foreground = static_cast<uint8_t>(foreground + 128);
  }
  Sequence seq;
  change_foreground(foreground, seq);
  change_background(background, seq);
  send_changes(seq);
}

void set_colours_hex(std::string_view text) {
  // A character that is not a hexadecimal digit counts as 0.
  uint8_t b = static_cast<uint8_t>(text.size() > 0 ? hex_digit_value(text[0]) : 0);
  uint8_t f = static_cast<uint8_t>(text.size() > 1 ? hex_digit_value(text[1]) : 0);
  set_colours(b, f);
}

Colours get_colours() { return Colours{door_state().background, door_state().foreground}; }

void use_bios_video() {}

std::string_view graphics_mode_name(int mode) {
  switch (mode) {
    case 0:
      return "ASC";
    case 1:
      return "ANS";
    case 3:
      return "RIP";
    case 4:
      return "Max";
    default:
      return "None";
  }
}

std::string_view ansi_foreground_text(int colour) {
  return colour >= 0 && colour <= 7 ? kForegroundText[colour] : kForegroundText[0];
}
std::string_view ansi_background_text(int colour) {
  return colour >= 0 && colour <= 7 ? kBackgroundText[colour] : kBackgroundText[0];
}

}  // namespace zolt
