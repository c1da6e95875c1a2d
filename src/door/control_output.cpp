#include "door/control_output.h"

#include <algorithm>
#include <cstring>

#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/code_parser.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "serial/port_ops.h"
#include "util/shared_utilities.h"
#include "util/text_helpers.h"

namespace zolt {

namespace {

CodeParser g_parser;
bool g_runs = true;
bool g_direct_video = true;

constexpr std::string_view kForegroundText[8] = {"\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m",
                                                 "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m"};
constexpr std::string_view kBackgroundText[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                                                 "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};

TextScreen& screen() { return *util_system().screen; }

// The local screen is shown on key waits; while a long output runs, the
// front end is also offered it every few hundred bytes (it redraws at most
// every few milliseconds), never once per byte.
unsigned g_since_present = 0;

void count_for_present(size_t n) {
  g_since_present += static_cast<unsigned>(n);
  if (g_since_present < 512) return;
  g_since_present = 0;
  System& h = util_system();
  if (h.front) h.front->present(*h.screen, false);
}

void to_local(char c) {
  emulator_put(static_cast<uint8_t>(c));
  count_for_present(1);
}

// A send that failed on a line that has gone (the caller hung up, or took
// nothing for so long that the line gave up) is the carrier loss it is.
void send_failed() {
  check_carrier();
  fatal_exit("Failed To PutChar!", 3);
}

// Finds ESC [ 2 J in the bytes that go to the caller. ANSI-BBS terminals
// home the cursor on it and VT100/xterm-type terminals leave the cursor
// where it was; the local screen homes, so the caller is sent a cursor home
// after it and every terminal ends up where the sysop's screen is. The
// clear may come split over any number of sends.
class ClearWatch {
 public:
  // How many of the n bytes go before a home is due: up to and including
  // the J that completes a clear (`clear` set), or all of them.
  size_t scan(const uint8_t* p, size_t n, bool& clear) {
    static constexpr std::string_view kClear = "\x1b[2J";
    clear = false;
    for (size_t i = 0; i < n; ++i) {
      if (matched_ == 0) {
        const void* esc = std::memchr(p + i, 0x1B, n - i);
        if (!esc) return n;
        i = static_cast<size_t>(static_cast<const uint8_t*>(esc) - p);
      }
      if (p[i] == static_cast<uint8_t>(kClear[matched_]))
        ++matched_;
      else
        matched_ = p[i] == 0x1B ? 1 : 0;
      if (matched_ == kClear.size()) {
        matched_ = 0;
        clear = true;
        return i + 1;
      }
    }
    return n;
  }
  // No clear is partly seen.
  bool idle() const { return matched_ == 0; }

 private:
  size_t matched_ = 0;
};

ClearWatch g_clear_watch;
std::string g_held_report;

// Queues bytes for the caller, all of them, with a cursor home after each
// clear among them. `retry` runs before each further try when the queue
// took only part (the guards of a run). Without `may_clear` the bytes are
// glyphs, CR, LF and whole sequences none of which clears, so while no
// clear is partly seen they are not looked at.
template <typename Retry>
void to_caller(const uint8_t* p, size_t n, Retry retry, bool may_clear = true) {
  static constexpr std::string_view kHome = "\x1b[H";
  bool first = true;
  auto queue = [&](const uint8_t* q, size_t len) {
    for (size_t sent = 0; sent < len;) {
      if (!first) retry();
      first = false;
      sent += port_send_run({q + sent, len - sent});
      if (port_status() != 0) send_failed();
    }
  };
  if (!may_clear && g_clear_watch.idle()) return queue(p, n);
  while (n > 0) {
    bool clear = false;
    const size_t part = g_clear_watch.scan(p, n, clear);
    queue(p, part);
    if (clear) queue(reinterpret_cast<const uint8_t*>(kHome.data()), kHome.size());
    p += part;
    n -= part;
  }
}

bool to_caller_off() { return door_state().output_target == OutputTarget::LocalOnly || is_local(); }

// The local emulator's cursor position report, sent once the bytes that
// held its request have gone to the caller (so it never lands inside the
// caller's copy of a sequence); byte by byte while the serial status stays
// 0.
void send_held_report() {
  if (g_held_report.empty()) return;
  std::string report;
  report.swap(g_held_report);
  for (char b : report) {
    port_put_char(static_cast<uint8_t>(b));
    if (port_status() != 0) break;
  }
}

// What leaves the door for the caller, after the local screen has it.
void to_caller(char c) {
  if (!to_caller_off()) {
    const auto b = static_cast<uint8_t>(c);
    to_caller(&b, 1, [] {});
  }
  send_held_report();
}

// A byte that the interpreter passes as it is and that the emulator takes
// outside any sequence as a glyph (none of a code's ^P, nor ESC, CR, LF,
// BS, BEL or FF), or as a line break (CR, LF) when `breaks`.
bool is_ordinary(char c, bool breaks) {
  return static_cast<uint8_t>(c) >= 0x20 || (breaks && (c == '\r' || c == '\n'));
}

// Whether a run may hold line breaks and cross rows: the guards run once
// after the whole run, and the emulator takes its bytes in the window the
// guards of the bytes one by one would have left, since they cannot move
// it.
bool runs_cross_rows() { return status_line_keeps_window(); }

// The run that starts at `p`: ordinary bytes and whole colour sequences.
size_t ordinary_run(const char* p, size_t n) {
  if (!g_runs) return 0;
  const bool breaks = runs_cross_rows();
  size_t k = 0;
  while (k < n) {
    if (is_ordinary(p[k], breaks)) {
      ++k;
    } else if (const size_t len = colour_sequence_length(reinterpret_cast<const uint8_t*>(p + k), n - k)) {
      k += len;
    } else {
      break;
    }
  }
  return k;
}

// The guards of one step of output: a status-line refresh tests time and
// carrier itself.
void run_guards() {
  if (!refresh_status_line()) {
    check_time_limit();
    check_carrier();
  }
}

// The local screen's half of a run: its cells in one pass.
void show_run(const char* p, size_t n) {
  emulator_put_bytes(reinterpret_cast<const uint8_t*>(p), n);
  count_for_present(n);
}

// The caller's copy of a run, after the local screen's and the guards.
// A run holds no ESC but those of whole colour sequences, so no clear can
// be among its bytes.
void queue_run(const char* p, size_t n) {
  if (!to_caller_off()) to_caller(reinterpret_cast<const uint8_t*>(p), n, run_guards, false);
  send_held_report();
}

// send_char for each byte of a run: the local screen takes it in one pass
// (glyphs row by row, CR and LF as they come), the guards run once (nothing
// they test can change inside it: no key is read and nothing waits), and
// the caller's queue takes it in one copy. While the guards may still move
// the window, a run holds no line break and goes out in parts that stay on
// the cursor's row.
void send_run(const char* p, size_t n) {
  const bool local = door_state().output_target != OutputTarget::CallerOnly;
  const bool whole = runs_cross_rows();
  while (n > 0) {
    const size_t k = whole || !local ? n : std::min(n, static_cast<size_t>(screen().glyph_room()));
    if (local) show_run(p, k);
    run_guards();
    queue_run(p, k);
    p += k;
    n -= k;
  }
}

// Sequences the door builds, on the stack: their bytes and, for the local
// emulator, their numbers.
struct Sequence {
  char bytes[48];
  size_t len = 0;
  DoorSequence parts[6];
  size_t count = 0;

  // ESC [ n final and ESC [ n ; m final, each number 0-255 (out of range:
  // the nearest).
  void add_csi(char final, int n) {
    DoorSequence& part = begin(final);
    add_number(part, n);
    bytes[len++] = final;
  }
  void add_csi(char final, int n, int m) {
    DoorSequence& part = begin(final);
    add_number(part, n);
    bytes[len++] = ';';
    add_number(part, m);
    bytes[len++] = final;
  }
  // One of the colour texts (ESC [ two digits m).
  void add_colour(std::string_view text) { add_csi('m', (text[2] - '0') * 10 + (text[3] - '0')); }
  std::string_view view() const { return {bytes, len}; }
  // Whether an ESC [ 2 J may be among them.
  bool may_clear() const {
    return std::any_of(parts, parts + count, [](const DoorSequence& p) { return p.final == 'J'; });
  }

 private:
  DoorSequence& begin(char final) {
    DoorSequence& part = parts[count++];
    part.final = static_cast<uint8_t>(final);
    part.count = 0;
    bytes[len++] = '\x1b';
    bytes[len++] = '[';
    return part;
  }
  void add_number(DoorSequence& part, int n) {
    n = std::clamp(n, 0, 255);
    part.params[part.count++] = static_cast<uint8_t>(n);
    if (n >= 100) bytes[len++] = static_cast<char>('0' + n / 100);
    if (n >= 10) bytes[len++] = static_cast<char>('0' + n / 10 % 10);
    bytes[len++] = static_cast<char>('0' + n % 10);
  }
};

// send_raw of the door's own sequences: the local emulator takes their
// numbers, and the caller's copy needs no look for a clear unless one is
// among them.
void send_sequences(const Sequence& seq) {
  if (!g_runs) return send_raw(seq.view());
  refresh_status_line();
  if (door_state().output_target != OutputTarget::CallerOnly) {
    emulator_put_door_sequences(reinterpret_cast<const uint8_t*>(seq.bytes), seq.len, seq.parts, seq.count);
    count_for_present(seq.len);
  }
  if (!to_caller_off()) to_caller(reinterpret_cast<const uint8_t*>(seq.bytes), seq.len, [] {}, seq.may_clear());
  send_held_report();
}

bool sending_colour() { return !is_local() && door_state().graphics_mode >= 1; }

// Colour sequences go to both sides whatever the output target: the door
// keeps one record of the current colours and sends a change only once, so
// a side that missed a change made while output went to the other side
// only would keep the wrong colours for the rest of the call.
void send_colour(const Sequence& sequence) {
  DoorState& d = door_state();
  const OutputTarget target = d.output_target;
  d.output_target = OutputTarget::Both;
  send_sequences(sequence);
  d.output_target = target;
}

// Carries out a complete code in send mode.
void execute_code(const CodeParser& p) {
  DoorState& d = door_state();
  switch (p.letter) {
    case 'B':
      set_background(p.value);
      break;
    case 'C':
      set_colours(p.value, p.value2);
      break;
    case 'F':
      set_foreground(p.value);
      break;
    case 'P':
      if (p.argument == '1')
        pause_with_prompt(false, "");
      else if (p.argument == '2')
        pause_with_prompt(true, "");
      else
        pause_with_prompt(false, "^PC0F<PAUSE>"_ctl);
      break;
    case 'W':
      clear_screen();
      break;
    case 'X':
      goto_xy(p.value, current_row());
      break;
    case 'Y':
      goto_xy(current_column(), p.value);
      break;
    case 'Z':
      clear_to_eol();
      break;
    case '!':
      d.output_target = OutputTarget::Both;
      break;
    case '#':
      d.output_target = OutputTarget::LocalOnly;
      break;
    case '"':
      d.output_target = OutputTarget::CallerOnly;
      break;
    case '+': {
      int col = current_column() + p.value;
      goto_xy(col <= 80 ? col : 80, current_row());
      break;
    }
    default:
      break;
  }
}

}  // namespace

void reset_code_parser() { g_parser = CodeParser{}; }

void reset_output_watch() {
  g_clear_watch = ClearWatch{};
  g_held_report.clear();
}

namespace {

// Where the interpreter's output goes: sent, or appended to a plain-mode
// result.
struct Output {
  bool send;
  std::string* result;
  void one(char c) const {
    if (send)
      send_char(c);
    else
      *result += c;
  }
  void run(const char* p, size_t n) const {
    if (send)
      send_run(p, n);
    else
      result->append(p, n);
  }
};

// Carries out what the parser reported for the character `c`.
void carry_out(CodeResult result, char c, const Output& out) {
  switch (result) {
    case CodeResult::Nothing:
      break;
    case CodeResult::Plain:
      out.one(c);
      break;
    case CodeResult::Broken: {
      // Copied first: writing may run a prompt that uses the parser.
      char broken[45];
      size_t len = g_parser.collected_len;
      for (size_t k = 1; k < len; ++k) broken[k] = g_parser.collected[k];
      for (size_t k = 1; k < len; ++k) out.one(broken[k]);
      break;
    }
    case CodeResult::Complete:
      if (out.send) {
        CodeParser done = g_parser;
        execute_code(done);
      } else if (g_parser.letter == 'P' && g_parser.argument != '1' && g_parser.argument != '2') {
        *out.result += "<PAUSE>";
      }
      break;
  }
}

// Interprets characters that have been through the hook. A run of ordinary
// characters whose first one the parser takes as plain is plain throughout
// (no ^P is in it), so it goes out in one step; the parser, left after a
// plain character, is then as the run's last one would leave it.
void interpret_hooked(const char* p, size_t n, const Output& out) {
  size_t i = 0;
  while (i < n) {
    const CodeResult first = code_parser_feed(g_parser, p[i]);
    const size_t run = first == CodeResult::Plain ? ordinary_run(p + i, n - i) : 0;
    if (run < 2) {
      carry_out(first, p[i], out);
      ++i;
      continue;
    }
    out.run(p + i, run);
    i += run;
  }
}

}  // namespace

std::string interpret_codes(std::string_view text, InterpretMode mode) {
  // The hook pass: every character through the character hook, cut at 255.
  char hooked[256];
  size_t n = 0;
  const CharacterHook& hook = door_state().character_hook;
  bool pad_pause = text.size() >= 2 && text[text.size() - 2] == kCtrlP && text.back() == 'P';
  auto add = [&](char c) {
    if (!hook || !hook.touches(c)) {
      if (n < 255) hooked[n++] = c;
      return;
    }
    std::string converted = hook(c);
    for (char o : converted) {
      if (n >= 255) break;
      hooked[n++] = o;
    }
  };
  for (size_t i = 0; i < text.size();) {
    if (hook && !hook.passes_others()) {
      add(text[i++]);
      continue;
    }
    // Up to the next special character the hook would give every
    // character back: copied as they are (past the cut, only the hook's
    // own characters still matter to it).
    size_t j = i;
    while (j < text.size() && !(hook && hook.is_special(text[j]))) ++j;
    const size_t k = std::min(j - i, 255 - n);
    std::copy_n(text.data() + i, k, hooked + n);
    n += k;
    i = j;
    if (i < text.size()) add(text[i++]);
  }
  if (pad_pause) add(' ');

  std::string result;
  interpret_hooked(hooked, n, Output{mode == InterpretMode::Send, &result});
  return result;
}

void door_write_bytes(std::string_view bytes) {
  const Output out{true, nullptr};
  size_t i = 0;
  while (i < bytes.size()) {
    const CharacterHook& hook = door_state().character_hook;
    if (hook && hook.touches(bytes[i])) {
      const std::string converted = hook(bytes[i++]);
      interpret_hooked(converted.data(), converted.size(), out);
      continue;
    }
    // Up to the next special character the hook gives every byte back.
    size_t j = i + 1;
    while (g_runs && j < bytes.size() && !(hook && hook.is_special(bytes[j]))) ++j;
    interpret_hooked(bytes.data() + i, j - i, out);
    i = j;
  }
}

void door_write_plain(std::string_view bytes) {
  if (bytes.empty()) return;
  // The parser takes the first byte as a plain character and is then as
  // every later one would leave it.
  code_parser_feed(g_parser, bytes[0]);
  send_run(bytes.data(), bytes.size());
}

void door_show_plain(std::string_view bytes) {
  if (bytes.empty()) return;
  code_parser_feed(g_parser, bytes[0]);
  if (door_state().output_target != OutputTarget::CallerOnly) show_run(bytes.data(), bytes.size());
}

void door_output_guards() { run_guards(); }

void door_send_plain(std::string_view bytes) {
  if (!bytes.empty()) queue_run(bytes.data(), bytes.size());
}

void door_send_plain_at_end(std::string_view bytes) {
  if (!bytes.empty() && !to_caller_off()) port_send_run({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

void set_output_in_runs(bool on) { g_runs = on; }
bool output_in_runs() { return g_runs; }

bool code_in_progress() { return g_parser.last == CodeResult::Nothing && g_parser.state != CodeState::Idle; }

void door_write(std::string_view text) { interpret_codes(text, InterpretMode::Send); }

void door_write_line(std::string_view text) {
  door_write(text);
  door_write("\r\n");
}

void door_write_centered(std::string_view text) {
  center_cursor(40, text);
  door_write_line(text);
}

std::string strip_codes(std::string_view text) { return interpret_codes(text, InterpretMode::Plain); }

void send_char(char c) {
  if (door_state().output_target != OutputTarget::CallerOnly) to_local(c);
  run_guards();
  to_caller(c);
}

// One status-line refresh serves the whole sequence: nothing inside it
// reads a key or waits for anything the refresh tests.
void send_raw(std::string_view bytes) {
  if (!g_runs) {
    for (char c : bytes) {
      refresh_status_line();
      if (door_state().output_target != OutputTarget::CallerOnly) to_local(c);
      to_caller(c);
    }
    return;
  }
  if (bytes.empty()) return;
  refresh_status_line();
  const DoorState& d = door_state();
  if (d.output_target != OutputTarget::CallerOnly) {
    emulator_put_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    count_for_present(bytes.size());
  }
  if (!to_caller_off()) to_caller(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), [] {});
  send_held_report();
}

void hold_cursor_report(uint8_t b) { g_held_report += static_cast<char>(b); }

int current_column() { return screen().where_x(); }
int current_row() { return screen().where_y(); }

void clear_screen() {
  if (!is_active()) screen().set_window(1, 1, kScreenCols, door_state().screen_rows);
  send_raw("\x1b[2J");
}

void goto_xy(int column, int row) {
  Sequence s;
  s.add_csi('H', row, column);
  send_sequences(s);
}

void goto_column(int column) {
  if (column <= 1) return send_raw("\r");
  Sequence s;
  s.add_csi('C', (column > kScreenCols ? kScreenCols : column) - 1);
  // The move right counts from column 1, so both go in one step.
  char both[sizeof s.bytes + 1] = {'\r'};
  std::copy_n(s.bytes, s.len, both + 1);
  send_raw({both, s.len + 1});
}

void clear_to_eol() {
  Sequence s;
  s.add_csi('K', 0);
  send_sequences(s);
}

void clear_rows(int column, int first_row, int last_row) {
  if (last_row < first_row) return;
  int x = current_column();
  int y = current_row();
  for (int row = first_row; row <= last_row; ++row) {
    goto_xy(column, row);
    clear_to_eol();
  }
  goto_xy(x, y);
}

void center_cursor(int column, std::string_view text) {
  int len = static_cast<int>(strip_codes(text).size());
  int c = column - len / 2;
  if (c > 0) goto_xy(c, current_row());
}

namespace {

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

// Sends what the changes added, as one sequence of sequences.
void send_changes(const Sequence& seq) {
  if (seq.count == 0) return;
  send_colour(seq);
  use_bios_video();
}

}  // namespace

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

void flush_input() {
  if (!is_local()) port_flush_input();
}
void flush_output() {
  if (!is_local()) port_flush_output();
}

void use_bios_video() { g_direct_video = false; }
bool direct_video() { return g_direct_video; }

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
