#include "door/call_guards.h"

#include <algorithm>
#include <string>

#include "door/control_output.h"
#include "door/door_layer.h"
#include "door/door_state.h"
#include "door/local_keys.h"
#include "door/prompts.h"
#include "door/sysop_chat.h"
#include "platform/console/console.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/stop_signals.h"
#include "platform/system.h"
#include "serial/port_ops.h"
#include "util/console_services.h"
#include "util/program_end.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"
#include "util/tick_timer.h"

namespace zolt {

namespace {

GuardState& guard() { return door_layer().guards; }

constexpr int kStatusRow = 25;

// The rows above the status line: the window a drawing leaves.
int text_rows(const DoorState& d) { return d.screen_rows > 1 ? d.screen_rows - 1 : 1; }

// Background in bits 4 to 6, foreground in bits 0 to 3: foreground 14 on background 1 gives 0x1E.
// The masks keep bit 7, the blink bit, clear.
uint8_t attr(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>(((bg & 0x07) << 4) | (fg & 0x0F)); }

std::string page_text(uint8_t page) {
  const DoorState& d = door_state();
  switch (page) {
    case 1:
      return "F1 Help, F2 Node, F3 ZUzoda, F7 +1, F8 -1, F9 Chat, F10 Bye";
    case 2: {
      std::string first = "Node " + int_to_text(d.node) + " " + (is_local() ? "Local" : int_to_text(d.caller_baud));
      return cut_text(first, 15) + " " + multitasker_name() + " " + std::string(graphics_mode_name(d.graphics_mode)) +
             " " + std::string(device_name(d.device_kind));
    }
    case 3:
      return "ZOLT door layer for Linux";
    case 4:
      return sysop_full_name() + " sysop of " + d.bbs_name;
    case 5:
      return std::to_string(free_heap_bytes());
    default:
      // Page 0 lands here, and so does page 6, which F6 selects.
      return program_name() + " " + program_version();
  }
}

// Writes text into row 25 cell by cell from `column`; never scrolls.
void put_status_text(int column, const std::string& text, uint8_t a) {
  TextScreen& s = *door_system().screen;
  for (char c : text) {
    if (column > kScreenCols) break;
    if (column >= 1) s.put(column, kStatusRow, Cell{static_cast<uint8_t>(c), a});
    ++column;
  }
}

void draw_status_line() {
  const DoorState& d = door_state();
  TextScreen& s = *door_system().screen;
  const TextScreen::CursorState cursor = s.cursor_state();
  const uint8_t saved_attr = s.text_attr();
  const bool shown = console_services().cursor_shown;
  const uint8_t text_fg = d.status_colours[0], bg = d.status_colours[1], name_fg = d.status_colours[2];

  show_cursor(false);
  s.set_window(1, 1, kScreenCols, kScreenRows);
  for (int c = 1; c <= kScreenCols; ++c) s.put(c, kStatusRow, Cell{' ', attr(text_fg, bg)});
  put_status_text(1, strip_codes(user_full_name()), attr(name_fg, bg));
  std::string page = strip_codes(page_text(guard().shown_page));
  put_status_text(40 - static_cast<int>(page.size()) / 2, page, attr(text_fg, bg));
  if (!guard().time_text.empty()) put_status_text(74, guard().time_text, attr(d.status_colours[3], bg));
  s.set_text_attr(saved_attr);
  show_cursor(shown);
  s.set_window(1, 1, kScreenCols, text_rows(d));
  s.restore_cursor_state(cursor);
}

void draw_clock_if_changed() {
  const int32_t s = seconds_left();
  // Drawing the same time again would change nothing on the screen.
  if (s == guard().drawn_seconds && !guard().time_text.empty()) return;
  guard().drawn_seconds = s;
  guard().time_text = cut_text(pad_left(int_to_text(s / 60), ' ', 4) + ":" + pad_left(int_to_text(s % 60), '0', 2), 7);
  const DoorState& d = door_state();
  const uint16_t shape = read_cursor_shape();
  const bool shown = console_services().cursor_shown;
  show_cursor(false);
  for (size_t i = 0; i < guard().time_text.size(); ++i)
    screen_put(74 + static_cast<int>(i), kStatusRow, static_cast<uint8_t>(guard().time_text[i]), d.status_colours[3],
               d.status_colours[1]);
  show_cursor(shown);
  write_cursor_shape(shape);
}

void update_clock() {
  if (guard().clock_countdown > 0) {
    --guard().clock_countdown;
    return;
  }
  guard().clock_countdown = 10;
  draw_clock_if_changed();
}

// Ticks until seconds_from_ticks of the ticks left gives another value.
int32_t ticks_until_next_second(int32_t left) {
  // The result is at least 1, even with no ticks left, so the clock alone never asks for a wake at
  // once. With 100 ticks left and 97 the first count that shows another second, d stops at 3.
  const int32_t shown = seconds_from_ticks(left);
  int32_t d = 1;
  while (d < left && seconds_from_ticks(left - d) == shown) ++d;
  return d;
}

}  // namespace

const std::string& status_time_text() { return guard().time_text; }

namespace {

void check_time_limit_at(int32_t now) {
  if (is_active() && timer_expired_at(door_state().time_left_timer, now))
    fatal_stop("(*** Time limit exceeded ***)", 3);
}

}  // namespace

int32_t guard_ticks_until_due() {
  const DoorState& d = door_state();
  if (!is_active()) return kNothingDue;
  const int32_t now = bios_tick_counter();
  int32_t due = timer_ticks_until_expired(d.time_left_timer, now);
  // The status line's page timer and clock only change what the sysop's
  // screen shows; a front end that draws no screen needs no wake for them.
  const ConsoleFrontEnd* front = door_system().front;
  if (d.status_line_on && (front == nullptr || front->draws_screen())) {
    due = std::min(due, guard().page_timer_started ? timer_ticks_until_expired(guard().page_timer, now) : 0);
    due = std::min(due, ticks_until_next_second(timer_ticks_left(d.time_left_timer)));
  }
  return due;
}

void refresh_status_clock() {
  if (is_active() && door_state().status_line_on) draw_clock_if_changed();
}

void check_time_limit() {
  if (is_active()) check_time_limit_at(bios_tick_counter());
}

void check_stop_signal() {
  const int stop = stop_signal_received();
  // Once: the exits that the stop runs wait and write as well.
  if (stop == 0 || guard().stop_taken) return;
  guard().stop_taken = true;
  const std::string text = std::string("Stopped by ") + stop_signal_name(stop) + ", returning to BBS.";
  // The door's own fatal stop while it is active; before and after, the
  // run still ends through its exits, with the reason in the log.
  fatal_exit(text, 0);
  if (logging_on()) log_event(text);
  end_program(0);
}

void check_carrier() {
  // The stop signal goes first, so a run told to stop while its line drops ends with the signal's
  // text and not the carrier's.
  check_stop_signal();
  if (!is_local() && !port_carrier()) fatal_exit("Carrier Dropped, returning to BBS.", 5);
}

bool status_line_keeps_window() {
  const DoorState& d = door_state();
  if (!is_active() || !d.status_line_on) return true;
  const TextScreen& s = *door_system().screen;
  return s.win_left() == 1 && s.win_top() == 1 && s.win_right() == kScreenCols && s.win_bottom() == text_rows(d);
}

bool refresh_status_line() {
  const DoorState& d = door_state();
  if (!is_active() || !d.status_line_on) return false;
  update_clock();
  // One reading of the clock serves both timers.
  const int32_t now = bios_tick_counter();
  check_time_limit_at(now);
  check_carrier();
  if (!guard().page_timer_started || timer_expired_at(guard().page_timer, now)) {
    set_status_page(0);
    timer_start(guard().page_timer, 10);
    guard().page_timer_started = true;
  }
  if (status_page() == 255) {
    set_status_page(guard().shown_page);
  } else if (status_page() == guard().shown_page) {
    return true;
  } else {
    guard().shown_page = status_page();
    timer_start(guard().page_timer, 10);
    guard().page_timer_started = true;
  }
  draw_status_line();
  return true;
}

namespace {

// What a sysop function key does; false for any other scan code.
bool act_on_sysop_key(uint8_t scan_code) {
  if (scan_code >= scan::F1 && scan_code <= scan::F6) {
    set_status_page(static_cast<uint8_t>(scan_code - scan::F1 + 1));
  } else if (scan_code == scan::F7) {
    set_time_left_seconds(seconds_left() + 60);
  } else if (scan_code == scan::F8) {
    set_time_left_seconds(seconds_left() - 60);
  } else if (scan_code == scan::F9) {
    if (!chat_active()) sysop_chat();
  } else if (scan_code == scan::F10) {
    fatal_stop("**** Kicked off by Sysop ****!", 1);
  } else {
    return false;
  }
  return true;
}

// The sysop keys that act inside a wait for the caller's line: all but
// F9, whose chat is a conversation on that line and opens at the next key
// wait (the key is kept for it).
bool act_while_output_waits(uint8_t scan_code) {
  return scan_code != scan::F9 && scan_code >= scan::F1 && scan_code <= scan::F10 && act_on_sysop_key(scan_code);
}

}  // namespace

void sysop_key() {
  if (!is_active()) return;  // the scan code stays and is the next key
  if (!key_waiting()) return;
  const auto scan_code = static_cast<uint8_t>(get_key());
  if (!act_on_sysop_key(scan_code)) {
    queue_pending_key(0);
    queue_pending_key(static_cast<char>(scan_code));
    return;
  }
  door_state().key_source = KeySource::None;
}

void guard_line_wait() {
  if (!is_active()) return;
  Keyboard& keyboard = *door_system().keyboard;
  keyboard.woke();
  const std::string shown = guard().time_text;
  const bool acted = read_local_keys_ahead(act_while_output_waits);
  if (!refresh_status_line()) {
    check_time_limit();
    check_carrier();
  }
  refresh_status_clock();
  // The sysop sees what a key did, and the clock go on, while the output
  // waits; the screen is not offered on the other wakes.
  ConsoleFrontEnd* front = door_system().front;
  if (front && (acted || guard().time_text != shown)) front->present(*door_system().screen, true);
}

int guard_line_wait_due_ms() {
  const int32_t due = guard_ticks_until_due();
  if (due == kNothingDue) return INT32_MAX;
  return std::max(ms_from_ticks(due), 1);
}

}  // namespace zolt
