#include "door/ansi_emulator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "door/door_layer.h"

namespace zolt {

namespace {

using Phase = EmulatorPhase;
inline constexpr int kPhaseCount = 5;

// What the state machine distinguishes in a byte.
enum class ByteClass : uint8_t { Esc, Bracket, Digit, Separator, Ignored, LineFeed, FormFeed, Bell, Other };
inline constexpr int kClassCount = 9;

enum class Action : uint8_t {
  Show,       // idle: write the byte to the console
  LineFeed,   // idle: LF on a black background
  FormFeed,   // idle: clear the window, cursor home
  Bell,       // idle: the bell
  Begin,      // idle ESC: a sequence starts
  Nothing,    // stay collecting ("[", "=", "?", ";" after ";")
  Digit,      // append to the current parameter
  Separator,  // next parameter
  Execute,    // final byte
  Replay,     // abandon: show the bytes after the ESC
};

struct Transition {
  Action action;
  Phase next;
};

// (phase, byte class) -> (action, next phase). Columns in ByteClass order:
// Esc, Bracket, Digit, Separator, Ignored, LineFeed, FormFeed, Bell, Other.
// An action that ends the sequence leaves the emulator idle, whatever the
// next phase says.
constexpr Transition kTransitions[kPhaseCount][kClassCount] = {
    // Idle
    {{Action::Begin, Phase::AfterEsc},
     {Action::Show, Phase::Idle},
     {Action::Show, Phase::Idle},
     {Action::Show, Phase::Idle},
     {Action::Show, Phase::Idle},
     {Action::LineFeed, Phase::Idle},
     {Action::FormFeed, Phase::Idle},
     {Action::Bell, Phase::Idle},
     {Action::Show, Phase::Idle}},
    // AfterEsc
    {{Action::Replay, Phase::Idle},
     {Action::Nothing, Phase::InSequence},
     {Action::Replay, Phase::Idle},
     {Action::Replay, Phase::Idle},
     {Action::Replay, Phase::Idle},
     {Action::Replay, Phase::Idle},
     {Action::Replay, Phase::Idle},
     {Action::Replay, Phase::Idle},
     {Action::Replay, Phase::Idle}},
    // InSequence
    {{Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle},
     {Action::Digit, Phase::InNumber},
     {Action::Separator, Phase::AfterSeparator},
     {Action::Nothing, Phase::InSequence},
     {Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle}},
    // AfterSeparator: a second ";" in a row does not open another parameter
    {{Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle},
     {Action::Digit, Phase::InNumber},
     {Action::Nothing, Phase::AfterSeparator},
     {Action::Nothing, Phase::AfterSeparator},
     {Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle}},
    // InNumber
    {{Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle},
     {Action::Digit, Phase::InNumber},
     {Action::Separator, Phase::AfterSeparator},
     {Action::Nothing, Phase::InNumber},
     {Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle},
     {Action::Execute, Phase::Idle}},
};

constexpr ByteClass class_of(uint8_t b) {
  if (b >= '0' && b <= '9') return ByteClass::Digit;
  switch (b) {
    case 0x1B:
      return ByteClass::Esc;
    case '[':
      return ByteClass::Bracket;
    case ';':
      return ByteClass::Separator;
    case '=':
    case '?':
      return ByteClass::Ignored;
    case '\n':
      return ByteClass::LineFeed;
    case 0x0C:
      return ByteClass::FormFeed;
    case 0x07:
      return ByteClass::Bell;
    default:
      return ByteClass::Other;
  }
}

inline constexpr int kMaxParams = kEmulatorParams;
inline constexpr int kMaxDigits = kEmulatorDigits;
inline constexpr int kReplayMax = kEmulatorReplay;

// One of the door layer's records, reached for every byte drawn.
EmulatorState& emu() { return door_layer().emulator; }

TextScreen& scr() { return *emu().screen; }

// The sequence in progress is finished or abandoned.
void end_sequence() {
  EmulatorState& e = emu();
  e.phase = Phase::Idle;
  for (auto& n : e.param_len) n = 0;
  e.param_number = 1;
  e.replay_len = 0;
}

void do_clear_screen() {
  EmulatorState& e = emu();
  if (e.hooks.clear_screen)
    e.hooks.clear_screen();
  else
    e.screen->clear_window();
  e.screen->goto_xy(1, 1);
}

void do_bell() {
  EmulatorState& e = emu();
  if (e.hooks.bell)
    e.hooks.bell();
  else
    e.screen->bell(220, 200);
}

void do_line_feed() {
  TextScreen& s = scr();
  uint8_t attr = s.text_attr();
  s.set_text_attr(attr & 0x0F);
  s.write_byte('\n');
  s.set_text_attr(attr);
}

// Shows the bytes collected after the ESC. With `controls`, FF and BEL among
// them act as they do outside a sequence.
void replay(bool controls) {
  EmulatorState& e = emu();
  for (int i = 0; i < e.replay_len; ++i) {
    uint8_t b = e.replay[i];
    if (controls && b == 0x0C)
      do_clear_screen();
    else if (controls && b == 0x07)
      do_bell();
    else
      e.screen->write_byte(b);
  }
  end_sequence();
}

struct Params {
  int value[kMaxParams];
  bool defaulted[kMaxParams];
  int count;
};

Params collect_params() {
  const EmulatorState& e = emu();
  Params p{};
  p.count = e.param_number;
  for (int i = 0; i < kMaxParams; ++i) {
    p.defaulted[i] = e.param_len[i] == 0;
    int v = 0;
    for (int d = 0; d < e.param_len[i]; ++d) v = v * 10 + (e.param_text[i][d] - '0');
    p.value[i] = p.defaulted[i] ? 1 : v;
  }
  return p;
}

// Cursor moves: targets below 1 become 1; the screen ignores a target
// outside the window, so the cursor stays.
void move_to(int x, int y) { scr().goto_xy(std::max(x, 1), std::max(y, 1)); }

void cursor_up(const Params& p) { move_to(scr().where_x(), scr().where_y() - p.value[0]); }
void cursor_down(const Params& p) { move_to(scr().where_x(), scr().where_y() + p.value[0]); }
void cursor_right(const Params& p) { move_to(scr().where_x() + p.value[0], scr().where_y()); }
void cursor_left(const Params& p) { move_to(scr().where_x() - p.value[0], scr().where_y()); }
void cursor_position(const Params& p) { move_to(p.value[1], p.value[0]); }

// The attribute erasing uses: the current one, unreversed.
uint8_t erase_attr() {
  uint8_t a = scr().text_attr();
  if (emu().reverse) a = static_cast<uint8_t>((a << 4) | (a >> 4));
  return a;
}

// Blanks columns `from`-`to` of absolute row `row`; the cursor does not move.
void erase_cells(int row, int from, int to) {
  TextScreen& s = scr();
  Cell blank{' ', erase_attr()};
  for (int c = from; c <= to; ++c) s.put(c, row, blank);
}

void erase_display(const Params& p) {
  TextScreen& s = scr();
  int row = s.cursor_row(), col = s.cursor_col();
  switch (p.value[0]) {
    case 0:
      erase_cells(row, col, s.win_right());
      for (int r = row + 1; r <= s.win_bottom(); ++r) erase_cells(r, s.win_left(), s.win_right());
      break;
    case 1:
      for (int r = s.win_top(); r < row; ++r) erase_cells(r, s.win_left(), s.win_right());
      erase_cells(row, s.win_left(), col);
      break;
    case 2:
      do_clear_screen();
      break;
    default:
      break;
  }
}

void erase_line(const Params& p) {
  TextScreen& s = scr();
  int row = s.cursor_row(), col = s.cursor_col();
  switch (p.value[0]) {
    case 0:
      erase_cells(row, col, s.win_right());
      break;
    case 1:
      erase_cells(row, s.win_left(), col);
      break;
    case 2:
      erase_cells(row, s.win_left(), s.win_right());
      break;
    default:
      break;
  }
}

// ANSI colour number (0-7) to PC colour.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t swap_nibbles(uint8_t a) { return static_cast<uint8_t>((a << 4) | (a >> 4)); }

void select_rendition(int v) {
  EmulatorState& e = emu();
  uint8_t a = e.screen->text_attr();
  if (e.reverse) a = swap_nibbles(a);
  if (v == 0) {
    a = 7;
    e.reverse = e.bold = e.blink = false;
  } else if (v == 1 || v == 4) {
    e.bold = true;
  } else if (v == 5 || v == 6) {
    e.blink = true;
  } else if (v == 7) {
    e.reverse = true;
  } else if (v == 8) {
    a = 0;
  } else if (v == 27) {
    e.reverse = false;
  } else if (v >= 30 && v <= 37) {
    a = static_cast<uint8_t>((a & 0xF0) | kAnsiToPc[v - 30]);
  } else if (v >= 40 && v <= 47) {
    a = static_cast<uint8_t>((a & 0x0F) | (kAnsiToPc[v - 40] << 4));
  }
  if (e.reverse) a = swap_nibbles(a) & 0x7F;
  if (e.bold) a |= 0x08;
  if (e.blink) a |= 0x80;
  e.screen->set_text_attr(a);
}

void graphic_rendition(const Params& p) {
  for (int i = 0; i < p.count; ++i) select_rendition(p.value[i]);
}

void report_cursor(const Params& p) {
  EmulatorState& e = emu();
  if (p.value[0] != 6) return;
  if (!e.hooks.port_open || !e.hooks.port_open() || !e.hooks.report_byte) return;
  std::string report = "\x1b[" + std::to_string(e.screen->where_y()) + ";" + std::to_string(e.screen->where_x()) + "R";
  for (char c : report)
    if (!e.hooks.report_byte(static_cast<uint8_t>(c))) break;
}

void save_cursor(const Params&) {
  emu().saved_x = scr().where_x();
  emu().saved_y = scr().where_y();
}

void restore_cursor(const Params&) { scr().goto_xy(emu().saved_x, emu().saved_y); }

void no_operation(const Params&) {}

enum class Default : uint8_t { One, Two, Zero };

struct FinalByte {
  uint8_t final;
  Default first_default;  // what a defaulted first parameter becomes
  bool zero_is_one;       // a first parameter of 0 counts as 1
  void (*run)(const Params&);
};

constexpr FinalByte kFinals[] = {
    {'A', Default::One, true, cursor_up},           {'B', Default::One, true, cursor_down},
    {'C', Default::One, true, cursor_right},        {'D', Default::One, true, cursor_left},
    {'H', Default::One, false, cursor_position},    {'f', Default::One, false, cursor_position},
    {'J', Default::Two, false, erase_display},      {'K', Default::Two, false, erase_line},
    {'m', Default::Zero, false, graphic_rendition}, {'n', Default::One, false, report_cursor},
    {'s', Default::One, false, save_cursor},        {'u', Default::One, false, restore_cursor},
    {'h', Default::One, false, no_operation},       {'l', Default::One, false, no_operation},
};

// Final byte -> its entry in kFinals + 1 (0: unknown).
struct FinalIndex {
  uint8_t entry[256] = {};
  constexpr FinalIndex() {
    for (size_t i = 0; i < sizeof kFinals / sizeof kFinals[0]; ++i)
      entry[kFinals[i].final] = static_cast<uint8_t>(i + 1);
  }
};
constexpr FinalIndex kFinalIndex;

const FinalByte* final_entry(uint8_t final) {
  return kFinalIndex.entry[final] ? &kFinals[kFinalIndex.entry[final] - 1] : nullptr;
}

// Runs a known final byte's routine with the sequence's parameters and ends
// the sequence.
void run_final(const FinalByte& entry, Params& p) {
  if (p.defaulted[0] && entry.first_default == Default::Two) p.value[0] = 2;
  if (p.defaulted[0] && entry.first_default == Default::Zero) p.value[0] = 0;
  if (entry.zero_is_one && p.value[0] == 0) p.value[0] = 1;
  entry.run(p);
  end_sequence();
}

void execute(uint8_t final) {
  const FinalByte* entry = final_entry(final);
  if (entry == nullptr) {
    replay(true);
    return;
  }
  Params p = collect_params();
  run_final(*entry, p);
}

// Carries out an action; returns false when the action already ended the
// sequence, so the table's next phase does not apply.
bool run(Action action, uint8_t b) {
  EmulatorState& e = emu();
  switch (action) {
    case Action::Show:
      e.screen->write_byte(b);
      e.replay_len = 0;
      return true;
    case Action::LineFeed:
      do_line_feed();
      e.replay_len = 0;
      return true;
    case Action::FormFeed:
      do_clear_screen();
      e.replay_len = 0;
      return true;
    case Action::Bell:
      do_bell();
      e.replay_len = 0;
      return true;
    case Action::Begin:
      e.replay_len = 0;
      return true;
    case Action::Nothing:
      return true;
    case Action::Digit: {
      int i = e.param_number - 1;
      if (e.param_len[i] < kMaxDigits) e.param_text[i][e.param_len[i]++] = static_cast<char>(b);
      return true;
    }
    case Action::Separator:
      if (e.param_number == kMaxParams) {
        replay(false);
        return false;
      }
      ++e.param_number;
      return true;
    case Action::Execute:
      execute(b);
      return false;
    case Action::Replay:
      replay(false);
      return false;
  }
  return true;
}

}  // namespace

void emulator_attach(TextScreen& screen) { emu().screen = &screen; }

void emulator_put(uint8_t b) {
  EmulatorState& e = emu();
  if (e.screen == nullptr) return;
  if (e.replay_len < kReplayMax) e.replay[e.replay_len++] = b;
  const Transition& t = kTransitions[static_cast<int>(e.phase)][static_cast<int>(class_of(b))];
  if (run(t.action, b)) e.phase = t.next;
}

void emulator_put_glyphs(const uint8_t* bytes, size_t n) {
  EmulatorState& e = emu();
  if (e.screen == nullptr) return;
  for (; n > 0 && e.phase != Phase::Idle; ++bytes, --n) emulator_put(*bytes);
  if (n == 0) return;
  // Idle, every glyph is shown and nothing is kept for a replay.
  e.replay_len = 0;
  while (n > 0) {
    const size_t k = e.screen->write_glyphs(bytes, n);
    bytes += k;
    n -= k;
  }
}

namespace {

// Carries out the whole simple sequence at `p` (see emulator_put_bytes) as
// the state machine would, its parameters read straight into numbers, and
// returns its length; 0 when the bytes are not one, and then nothing has
// changed. Only called while idle.
size_t run_simple_sequence(const uint8_t* p, size_t n) {
  if (n < 3 || p[0] != 0x1B || p[1] != '[') return 0;
  Params params;
  int digits[kMaxParams] = {};
  for (int i = 0; i < kMaxParams; ++i) params.value[i] = 0;
  params.count = 1;
  bool after_separator = false;
  for (size_t i = 2; i < n; ++i) {
    const uint8_t b = p[i];
    if (b >= '0' && b <= '9') {
      const int k = params.count - 1;
      // As many digits as the state machine keeps count.
      if (digits[k] < kMaxDigits) {
        params.value[k] = params.value[k] * 10 + (b - '0');
        ++digits[k];
      }
      after_separator = false;
    } else if (b == ';' && !after_separator && params.count < kMaxParams) {
      ++params.count;
      after_separator = true;
    } else if (const FinalByte* entry = final_entry(b)) {
      for (int k = 0; k < kMaxParams; ++k) {
        params.defaulted[k] = digits[k] == 0;
        if (params.defaulted[k]) params.value[k] = 1;
      }
      run_final(*entry, params);
      return i + 1;
    } else {
      return 0;
    }
  }
  return 0;
}

}  // namespace

// Sixteen bytes at a time (a GCC and Clang vector), then eight: a byte is
// below 0x20 when its top three bits are 0. In a word that holds one, the
// lowest byte flagged is the first such byte (a flag can be wrong only
// above a right one).
size_t glyph_run_length(const uint8_t* p, size_t n) {
  static_assert(std::endian::native == std::endian::little);
  using Bytes16 = uint8_t __attribute__((vector_size(16)));
  using Mask16 = int8_t __attribute__((vector_size(16)));
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, p + k, 16);
    const Mask16 control = bytes < 0x20;
    uint64_t half[2];
    std::memcpy(half, &control, 16);
    if (half[0] != 0) return k + static_cast<size_t>(std::countr_zero(half[0]) / 8);
    if (half[1] != 0) return k + 8 + static_cast<size_t>(std::countr_zero(half[1]) / 8);
  }
  constexpr uint64_t kTopBits = 0xE0E0E0E0E0E0E0E0ull, kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; k + 8 <= n; k += 8) {
    uint64_t word;
    std::memcpy(&word, p + k, 8);
    const uint64_t top = word & kTopBits;
    if (const uint64_t flags = (top - kOnes) & ~top & kHigh)
      return k + static_cast<size_t>(std::countr_zero(flags) / 8);
  }
  while (k < n && p[k] >= 0x20) ++k;
  return k;
}

void emulator_put_bytes(const uint8_t* bytes, size_t n) {
  EmulatorState& e = emu();
  if (e.screen == nullptr) return;
  while (n > 0) {
    if (e.phase == Phase::Idle) {
      const size_t glyphs = glyph_run_length(bytes, n);
      if (glyphs > 0) {
        emulator_put_glyphs(bytes, glyphs);
        bytes += glyphs;
        n -= glyphs;
        continue;
      }
      if (const size_t len = run_simple_sequence(bytes, n)) {
        bytes += len;
        n -= len;
        continue;
      }
      // CR and LF as their table entries carry them out while idle.
      if (*bytes == '\r' || *bytes == '\n') {
        if (*bytes == '\r')
          e.screen->write_byte('\r');
        else
          do_line_feed();
        e.replay_len = 0;
        ++bytes;
        --n;
        continue;
      }
    }
    emulator_put(*bytes++);
    --n;
  }
}

void emulator_put_door_sequences(const uint8_t* bytes, size_t n, const DoorSequence* parts, size_t count) {
  EmulatorState& e = emu();
  if (e.screen == nullptr) return;
  if (e.phase != Phase::Idle) return emulator_put_bytes(bytes, n);
  for (size_t k = 0; k < count; ++k) {
    const DoorSequence& part = parts[k];
    if (part.final == 'm') {
      // Every parameter is given: each selects its rendition in turn.
      for (int i = 0; i < part.count; ++i) select_rendition(part.params[i]);
      continue;
    }
    Params params;
    params.count = part.count;
    for (int i = 0; i < kMaxParams; ++i) {
      params.defaulted[i] = i >= part.count;
      params.value[i] = i < part.count ? part.params[i] : 1;
    }
    run_final(*final_entry(part.final), params);
  }
  // As the last sequence's end leaves it: idle, nothing kept for a replay.
  end_sequence();
}

size_t colour_sequence_length(const uint8_t* bytes, size_t n) {
  if (n < 3 || bytes[0] != 0x1B || bytes[1] != '[') return 0;
  for (size_t i = 2; i < n; ++i) {
    if (bytes[i] == 'm') return i + 1;
    if (bytes[i] != ';' && (bytes[i] < '0' || bytes[i] > '9')) return 0;
  }
  return 0;
}

bool emulator_in_sequence() { return emu().phase != Phase::Idle; }

void emulator_reset() {
  EmulatorState& e = emu();
  end_sequence();
  e.saved_x = e.saved_y = 1;
  e.reverse = e.bold = e.blink = false;
}

void emulator_detach() {
  emu().screen = nullptr;
  emu().hooks = {};
}

EmulatorHooks& emulator_hooks() { return emu().hooks; }

}  // namespace zolt
