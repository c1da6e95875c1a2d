#include "door/prompts.h"

#include <algorithm>
#include <iterator>

#include "door/call_guards.h"
#include "door/caller_keys.h"
#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_layer.h"
#include "door/door_state.h"
#include "door/local_keys.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "serial/port_ops.h"
#include "util/console_services.h"
#include "util/local_console.h"
#include "util/path_helpers.h"
#include "util/program_end.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"
#include "util/tick_timer.h"

namespace zolt {

namespace {

constexpr uint16_t kTimeOutStatus = 12923;

// A local key wait on a keyboard that can never give a key (the none
// console with its input ended or not readable) would wait for ever: an
// active door ends as on a keyboard time-out, a sysop command ends too.
[[noreturn]] void no_key_can_come() {
  fatal_exit("Keyboard Timeout!", 1);
  // On a line of its own, after the prompt that waited in vain.
  if (door_system().screen->where_x() != 1) local_stdout_line("");
  local_error_line("The keyboard input has ended; no key can come.");
  end_program(0);
}

PromptState& prompt_state() { return door_layer().prompts; }

// The next byte from the caller within `ticks`; false when none came. The
// time-out is the normal end of a lone ESC or of a cut-off sequence, not a
// line error: no serial status is left behind for the next key wait.
bool byte_within(int32_t ticks, uint8_t& b) {
  b = port_get_char_timed(ticks);
  if (port_status() != kTimeOutStatus) return true;
  port_clear_status();
  return false;
}

// A key read takes this many of the caller's bytes, and one more when it
// had to wait for it: a sequence that goes on (ESCs or parameter bytes
// without end) is read on by the next key read, so the door gets back to
// its guards and the sysop's keys however the caller keeps sending.
constexpr int kBytesPerKeyRead = kLongestSequence;

bool key_read_ends(const CallerKeyReader& reader, int taken) {
  if (taken < kBytesPerKeyRead || !reader.in_sequence()) return false;
  return taken > kBytesPerKeyRead || port_char_ready();
}

// A key read that stopped after an ESC (or ESC and its introducer) leaves
// the ESC to its wait: when no byte has come by its end, the ESC is the
// caller's next key.
bool caller_esc_due() {
  return prompt_state().caller_keys.time_out_gives_key() && timer_expired(prompt_state().sequence_wait);
}

// A sequence with no meaning to the door was read: no key, and the key
// wait goes on as if nothing had come.
char no_key() {
  door_state().key_source = KeySource::None;
  return 0;
}

// The key a step of the caller's key reader gives: a cursor key is 0 with
// its scan code waiting among the pending keys.
char key_of(CallerKeyReader::Step step) {
  switch (step.result) {
    case CallerKeyResult::Key:
      return static_cast<char>(step.value);
    case CallerKeyResult::CursorKey:
      queue_pending_key(0);
      queue_pending_key(static_cast<char>(step.value));
      return 0;
    case CallerKeyResult::More:
    case CallerKeyResult::NoKey:
      break;
  }
  return no_key();
}

// How long an idle key wait may sleep: until the next thing that is due
// (the keyboard time-out while a caller is on, a guard's deadline, the end of
// the wait after a caller's ESC that a key read left open). One second
// at the most when the carrier must be tested by looking (a serial line's
// drop, or a local run, wakes no wait); a line whose drop wakes the wait is
// still looked at once a minute.
constexpr int kCarrierLookMs = 1000;
constexpr int kLongestSleepMs = 60000;

int idle_sleep_ms() {
  const DoorState& d = door_state();
  if (d.idle_hook) return kTimeSliceMs;
  int32_t due = guard_ticks_until_due();
  if (!is_local()) due = std::min(due, timer_ticks_until_expired(prompt_state().keyboard_timer, bios_tick_counter()));
  if (!is_local() && prompt_state().caller_keys.time_out_gives_key())
    due = std::min(due, timer_ticks_until_expired(prompt_state().sequence_wait, bios_tick_counter()));
  const int longest = !is_local() && port_drop_wakes_wait() ? kLongestSleepMs : kCarrierLookMs;
  if (due >= longest) return longest;  // ticks last longer than a millisecond
  return std::clamp(ms_from_ticks(due), 1, longest);
}

// The extended keys whose scan code a key set takes as the letter it
// spells: Right, whose scan code "M" is More Places at the main menu. Every
// other extended key chooses nothing: its scan code was not typed as a
// letter (PgDn's is "Q", PgUp's "I").
constexpr uint8_t kChoosingScanCodes[] = {scan::Right};

bool scan_code_chooses(char scan_code) {
  return std::find(std::begin(kChoosingScanCodes), std::end(kChoosingScanCodes), static_cast<uint8_t>(scan_code)) !=
         std::end(kChoosingScanCodes);
}

char take_pending() {
  std::string& p = door_state().pending_keys;
  char k = p.front();
  p.erase(0, 1);
  return k;
}

// Writes an edited value so that a 0x10 in it is shown, not read as a
// control code: a caller who types one must not be able to switch the
// door's output or start a pause.
void write_typed(std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != kCtrlP) continue;
    if (i > start) door_write(text.substr(start, i - start));
    if (i < text.size()) send_char(text[i]);
    start = i + 1;
  }
}

}  // namespace

void queue_pending_key(char key) {
  std::string& p = door_state().pending_keys;
  if (p.size() < 50) p += key;
}

bool key_waiting() {
  DoorState& d = door_state();
  if (d.idle_hook) d.idle_hook();
  if (!d.pending_keys.empty()) return true;
  d.key_source = KeySource::None;
  refresh_status_line();
  if (local_key_pressed()) {
    d.key_source = KeySource::Local;
    return true;
  }
  if (!is_local() && (port_char_ready() || caller_esc_due())) {
    d.key_source = KeySource::Caller;
    return true;
  }
  return false;
}

bool key_from_local() { return door_state().key_source == KeySource::Local; }

char read_remote_key() {
  CallerKeyReader& reader = prompt_state().caller_keys;
  // A sequence left open by the last key read whose next byte came too late
  // ends as its time-out ends it; the byte is read by the next key read.
  if (reader.in_sequence() && timer_expired(prompt_state().sequence_wait)) return key_of(reader.time_out());
  for (int taken = 0; !key_read_ends(reader, taken); ++taken) {
    uint8_t b = 0;
    if (!reader.in_sequence())
      b = port_get_char();
    else if (!byte_within(reader.wait_ticks(), b))
      return key_of(reader.time_out());
    const CallerKeyReader::Step step = reader.take(b);
    if (step.result != CallerKeyResult::More) return key_of(step);
    timer_start_ticks(prompt_state().sequence_wait, reader.wait_ticks());
  }
  return no_key();
}

char get_key() {
  DoorState& d = door_state();
  refresh_status_line();
  check_carrier();
  check_time_limit();
  if (!d.pending_keys.empty()) return take_pending();
  for (;;) {
    timer_start(prompt_state().keyboard_timer, d.key_timeout);
    while (!key_waiting()) {
      idle_tick(idle_sleep_ms());
      check_stop_signal();
      refresh_status_clock();
      if (!is_local() && timer_expired(prompt_state().keyboard_timer)) fatal_exit("Keyboard Timeout!", 1);
      if (!is_local() && !port_carrier()) fatal_exit("Aborted Port!", 3);
      if (is_local() && local_keys_ended()) no_key_can_come();
    }
    if (port_status() != 0) fatal_exit("**** Async Error :" + int_to_text(port_status()), 5);
    char key = 0;
    if (!d.pending_keys.empty()) {
      key = take_pending();
      return key;
    }
    if (d.key_source == KeySource::Local) {
      key = static_cast<char>(read_local_key());
      if (key == 0) sysop_key();
    } else if (d.key_source == KeySource::Caller) {
      key = read_remote_key();
    }
    if (d.key_source == KeySource::None) continue;
    if (!d.pending_keys.empty()) key = take_pending();
    return key;
  }
}

char choose_key(char default_key, std::string_view keys, std::string_view prompt) {
  if (!prompt.empty()) door_write(prompt);
  char chosen = 0;
  for (;;) {
    char k = upper_char(get_key());
    // An extended key (0, then its scan code) chooses only what
    // kChoosingScanCodes lets it, unless the set takes 0.
    if (k == 0 && keys.find('\0') == std::string_view::npos) {
      // The scan code waits among the pending keys, or on the sysop's
      // keyboard while the door is not active.
      if (door_state().pending_keys.empty() && !key_from_local()) continue;
      const char scan_code = get_key();
      if (!scan_code_chooses(scan_code) || keys.find(scan_code) == std::string_view::npos) continue;
      chosen = scan_code;
      break;
    }
    if (k == key::Enter && default_key != ' ') {
      chosen = upper_char(default_key);
      break;
    }
    if (keys.find(k) != std::string_view::npos) {
      chosen = k;
      break;
    }
  }
  if (!prompt.empty()) door_write_line("");
  return chosen;
}

void pause_with_prompt(bool centred, std::string_view prompt) {
  Colours saved = get_colours();
  if (centred) center_cursor(40, prompt);
  door_write(prompt);
  get_key();
  std::string erase(strip_codes(prompt).size(), key::Backspace);
  door_write(erase);
  clear_to_eol();
  set_colours(saved.background, saved.foreground);
}

void pause_prompt() {
  pause_with_prompt(false, "^PC0F<PAUSE>"_ctl);
  goto_column(1);
}

void edit_field(std::string& value, int max_length) {
  DoorState& d = door_state();
  const std::string start = value;
  const Colours saved = get_colours();
  door_write("^PC07"_ctl);
  const int x = current_column();
  const int y = current_row();
  const size_t width = max_length < 0 ? 0 : static_cast<size_t>(max_length);

  set_colours(d.edit_background, d.edit_foreground);
  door_write(std::string(width, d.edit_fill));
  goto_xy(x, y);
  write_typed(start);
  goto_xy(x, y);

  value.clear();
  bool blanked = false;
  for (;;) {
    char k = get_key();
    if (k == key::Enter) break;
    if (k == key::Backspace) {
      if (!value.empty()) {
        value.pop_back();
        door_write("\b \b");
      }
      continue;
    }
    if (value.size() >= width) continue;
    if (!blanked) {
      blanked = true;
      door_write(std::string(width, ' '));
      door_write(std::string(width, key::Backspace));
      goto_xy(x, y);
    }
    value += k;
    write_typed(std::string_view(&k, 1));
    if (value.size() > 200) value.erase(0, 1);
  }

  goto_xy(x, y);
  set_colours(saved.background, d.edit_done_foreground);
  if (value.empty()) value = start;
  write_typed(value);
  if (value.size() < width) door_write(std::string(width - value.size(), ' '));
  set_foreground(saved.foreground);
  door_write_line("");
}

void edit_line(std::string& result, std::string_view default_text, int column, int row, int max_length) {
  result = std::string(default_text);
  const int x = current_column();
  const int y = current_row();
  goto_xy(column, row);
  std::string edited(default_text);
  edit_field(edited, max_length);
  if (!edited.empty()) {
    result = edited;
    goto_xy(x, y);
  }
}

int32_t edit_number(int32_t value, int column, int row, int32_t minimum, int32_t maximum) {
  if (column == 0) column = current_column();
  if (row == 0) row = current_row();
  const int width = static_cast<int>(int_to_text(maximum).size());
  std::string text = pad_left(int_to_text(value), '0', width);
  for (;;) {
    goto_xy(column, row);
    edit_field(text, width);
    if (text.empty()) return value;
    auto [number, error_position] = text_to_int_strict(text);
    if (error_position != 0) return value;
    if (number < minimum || number > maximum) continue;
    return number;
  }
}

std::string ask_directory(std::string_view name, bool clear_first, std::string& answer) {
  if (clear_first) clear_screen();
  door_write_line(ctl("^PC0BPlease enter the path to your ") + std::string(name) + " directory.");
  door_write_line("Leave blank to EXIT the program.");
  edit_field(answer, 75);
  answer = cut_text(upper_text(answer), 80);
  return with_backslash(answer);
}

}  // namespace zolt
