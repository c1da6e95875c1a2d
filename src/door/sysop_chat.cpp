#include "door/sysop_chat.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_layer.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "door/screen_snapshots.h"
#include "platform/keyboard.h"
#include "util/console_services.h"
#include "util/text_helpers.h"

namespace zolt {

namespace {

constexpr size_t kLineCells = 77;  // text columns 2-78
constexpr int kWindowRows = 8;
constexpr uint8_t kSnapshotKey = 2;

// Control keys that mean nothing in the chat (0x10 among them, so a typed
// key can never open a control code).
constexpr uint32_t key_bits(int first, int last) {
  uint32_t bits = 0;
  for (int k = first; k <= last; ++k) bits |= uint32_t{1} << k;
  return bits;
}
constexpr uint32_t kIgnoredKeys =
    key_bits(1, 7) | key_bits(10, 12) | key_bits(14, 22) | key_bits(24, 24) | key_bits(26, 26) | key_bits(28, 31);

bool ignored_key(char k) {
  const auto u = static_cast<uint8_t>(k);
  return u < 32 && ((kIgnoredKeys >> u) & 1) != 0;
}

ChatState& chat() { return door_layer().chat; }

ChatWindow& window(int n) { return chat().windows[n == 2 ? 1 : 0]; }

void goto_cell(const ChatWindow& w) { goto_xy(w.origin_col + w.x, w.origin_row + w.y); }

// `name_colour` is a colour code such as "^PC0E".
std::string name_tag(std::string_view name_colour, std::string_view first_name) {
  return ctl("^PC19\xDE") + ctl(name_colour) + " " + capitalize_text(first_name) + ctl(" ^PC19\xDD");
}

void draw_frame() {
  door_write(ctl("^PC11^Px01^Py01^PZ  ") + name_tag("^PC0E", sysop_first_name()) + ctl("^PC11"));
  door_write(ctl("^PC11^Px01^Py12^PZ  ") + name_tag("^PC05", user_first_name()) + ctl("^PX65^PC1BTime ") +
             status_time_text());
  // The ESC hint goes to the caller alone; the sysop knows the key.
  door_write(ctl("^PC1B^Px01^Py23^PZ  (Ctl+W = Clear Window) ^P\"- (ESC = Exit)^P!"));
}

void redraw_time_if_changed() {
  const std::string& time = status_time_text();
  if (time == chat().shown_time) return;
  chat().shown_time = time;
  const int col = current_column();
  const int row = current_row();
  door_write(ctl("^PC11^Px01^Py12  ") + name_tag("^PC05", user_first_name()) + ctl("^PC1B^PX65Time ") + time +
             ctl("^PZ"));
  goto_xy(col, row);
}

void rub_out() { door_write("\b \b"); }

// The line is full: the partial word at its end moves to the next line,
// followed by the new key. A line without a space moves nothing.
void word_wrap(ChatWindow& w, char k) {
  const bool has_space = w.line.find(' ') != std::string::npos;
  size_t i = w.line.size();
  std::string carried;
  while (i >= 1 && w.line[i - 1] != ' ' && (has_space || i > kLineCells)) {
    rub_out();
    carried += w.line[i - 1];
    --i;
  }
  std::string word(carried.rbegin(), carried.rend());
  ++w.y;
  w.x = 1;
  goto_cell(w);
  w.line.clear();
  if (w.y > kWindowRows) clear_chat_window(chat().current);
  word += k;
  door_write(word);
  w.line = word;
  w.x = current_column() - w.origin_col;
}

void type_into(int n, char k) {
  ChatWindow& w = window(n);
  if (chat().current != n) {
    chat().current = n;
    goto_cell(w);
  }
  switch (k) {
    case key::CtrlW:
      clear_chat_window(n);
      break;
    case key::CtrlY:
      w.x = 1;
      goto_cell(w);
      clear_to_eol();
      goto_cell(w);
      w.line.clear();
      break;
    case key::Backspace:
      if (w.x != 1) {
        --w.x;
        if (!w.line.empty()) w.line.pop_back();
        rub_out();
      }
      break;
    case key::Enter:
      w.line.clear();
      ++w.y;
      w.x = 1;
      goto_cell(w);
      break;
    default:
      if (w.line.size() < kLineCells) {
        w.line += k;
        ++w.x;
        door_write(std::string(1, k));
      } else {
        word_wrap(w, k);
      }
  }
  if (w.y > kWindowRows) clear_chat_window(chat().current);
}

// Puts the chat flag, the idle hook and the output target back however the
// chat ends, a fatal stop inside it included.
class ChatScope {
 public:
  ChatScope() : idle_(std::move(door_state().idle_hook)), target_(door_state().output_target) {
    chat().active = true;
    door_state().idle_hook = nullptr;
    // The chat is for both sides, whatever target the interrupted output
    // had chosen.
    door_state().output_target = OutputTarget::Both;
  }
  ~ChatScope() {
    door_state().output_target = target_;
    door_state().idle_hook = std::move(idle_);
    chat().active = false;
  }
  ChatScope(const ChatScope&) = delete;
  ChatScope& operator=(const ChatScope&) = delete;

 private:
  IdleHook idle_;
  OutputTarget target_;
};

void chat_loop() {
  for (bool done = false; !done;) {
    redraw_time_if_changed();
    if (!key_waiting()) {
      idle_tick();
      continue;
    }
    const char k = get_key();
    if (ignored_key(k)) continue;
    const bool local = key_from_local();
    set_colours_hex(local ? "0F" : "0D");
    if (k == 0) {
      get_key();  // the scan code of an extended key
    } else if (k == key::Esc) {
      done = true;
    } else if (k != key::Tab) {
      type_into(local ? 1 : 2, k);
    }
  }
}

}  // namespace

bool chat_active() { return chat().active; }

void clear_chat_window(int n) {
  ChatWindow& w = window(n);
  clear_rows(w.origin_col + 1, w.origin_row, w.origin_row + kWindowRows);
  w.x = 1;
  w.y = 1;
  w.line.clear();
  goto_cell(window(chat().current));
}

void sysop_chat() {
  if (chat().active) return;
  ChatScope scope;
  DoorState& d = door_state();
  save_screen(d.saved_screens, kSnapshotKey);
  write_border_colour(1);
  for (ChatWindow& w : chat().windows) {
    w.x = 1;
    w.y = 1;
    w.line.clear();
  }
  chat().current = 1;
  set_colours(0, 7);
  clear_screen();
  draw_frame();
  goto_cell(window(1));
  chat_loop();
  restore_screen(d.saved_screens, kSnapshotKey);
  // The snapshot's status row shows the page of the chat's start; the page
  // may have changed during the chat.
  set_status_page(255);
  refresh_status_line();
}

}  // namespace zolt
