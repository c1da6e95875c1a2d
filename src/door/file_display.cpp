#include "door/file_display.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "platform/dos_view.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "util/file_helpers.h"
#include "util/program_end.h"
#include "util/dos_file.h"
#include "util/shared_utilities.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

constexpr size_t kMaxFileName = 79;
constexpr std::string_view kDefaultMorePrompt =
    "^PC0FMORE ^PC0E[^PC0BY^PC08,^PC07n^PC08,^PC07=^PC0E]"_ctl;

constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCtrlZ = 0x1A;

// The row the display counts as filled when a prompt is due.
constexpr int kPromptLine = 24;

// The characters the character hook converts: a plain line holds none.
class HookSpecials {
 public:
  explicit HookSpecials(const CharacterHook& hook) {
    for (size_t b = 0; b < touched_.size(); ++b) {
      touched_[b] = hook && hook.is_special(static_cast<char>(b));
      if (touched_[b]) list_ += static_cast<char>(b);
    }
  }
  // None of the n bytes is special to the hook.
  bool untouched(const uint8_t* p, size_t n) const {
    if (list_.size() > kFewSpecials) return std::none_of(p, p + n, [this](uint8_t b) { return touched_[b]; });
    for (char c : list_)
      if (std::memchr(p, c, n)) return false;
    return true;
  }

 private:
  // Up to this many are searched for one by one.
  static constexpr size_t kFewSpecials = 4;
  std::array<bool, 256> touched_{};
  std::string list_;
};

// A text file read a byte at a time from blocks; the end of the file or a
// Ctrl-Z ends it. Closed on every way out (a fatal stop unwinds through
// here); a failing open or read is a run-time error.
class TextFileReader {
 public:
  explicit TextFileReader(std::string_view name) : file_(name, DosFile::How::Read), block_(kBlockSize) {}

  // The next byte, or -1 at the end.
  int next() {
    if (pos_ == len_) read_more();
    if (pos_ == len_) return -1;
    uint8_t b = block_[pos_];
    if (b == kCtrlZ) {
      ended_ = true;
      pos_ = len_ = 0;
      return -1;
    }
    ++pos_;
    return b;
  }

  // The ordinary bytes (0x20 and above), at most `max` of them, and the
  // whole colour sequences between them that come next in the block read
  // last; none at a block's end. skip() takes them.
  std::string_view ordinary_ahead(size_t max) const {
    size_t n = 0, glyphs = 0;
    while (pos_ + n < len_ && glyphs < max) {
      if (block_[pos_ + n] >= 0x20) {
        ++n;
        ++glyphs;
      } else if (const size_t len = colour_sequence_length(block_.data() + pos_ + n, len_ - pos_ - n)) {
        n += len;
      } else {
        break;
      }
    }
    return {reinterpret_cast<const char*>(block_.data() + pos_), n};
  }

  // The next line up to and including its LF, when it holds only glyphs,
  // CR and whole colour sequences, none of its bytes special to the hook,
  // and is at most kMaxLineStep bytes long; else nothing. Reads on when the
  // block ends before the line does. skip() takes it.
  std::string_view plain_line_ahead(const HookSpecials& specials) {
    if (len_ - pos_ < kMaxLineStep) read_more();
    const uint8_t* p = block_.data() + pos_;
    const void* lf = std::memchr(p, kLineFeed, std::min(len_ - pos_, kMaxLineStep));
    if (lf == nullptr) return {};
    const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(lf) - p);
    if (!specials.untouched(p, end + 1)) return {};
    for (size_t n = glyph_run_length(p, end); n < end; n += glyph_run_length(p + n, end - n)) {
      if (p[n] == '\r') {
        ++n;
        continue;
      }
      const size_t len = colour_sequence_length(p + n, end - n);
      if (len == 0) return {};
      n += len;
    }
    return {reinterpret_cast<const char*>(p), end + 1};
  }

  void skip(size_t n) { pos_ += n; }

  void close() { file_.close(); }

  // The longest line that plain_line_ahead() hands out.
  static constexpr size_t kMaxLineStep = 1024;

 private:
  static constexpr size_t kBlockSize = 65536;

  // Keeps the bytes not taken yet at the front of the block and reads
  // more after them.
  void read_more() {
    if (ended_) return;
    std::copy(block_.begin() + static_cast<std::ptrdiff_t>(pos_), block_.begin() + static_cast<std::ptrdiff_t>(len_),
              block_.begin());
    len_ -= pos_;
    pos_ = 0;
    const size_t got = file_.read(std::span<uint8_t>(block_.data() + len_, block_.size() - len_));
    if (got == 0) ended_ = true;
    len_ += got;
  }

  DosFile file_;
  std::vector<uint8_t> block_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;  // nothing more is read
};

// The idle hook is off while a file is shown, and back afterwards however
// the display ends.
class IdleHookAside {
 public:
  IdleHookAside() : saved_(std::move(door_state().idle_hook)) { door_state().idle_hook = nullptr; }
  ~IdleHookAside() { door_state().idle_hook = std::move(saved_); }
  IdleHookAside(const IdleHookAside&) = delete;
  IdleHookAside& operator=(const IdleHookAside&) = delete;

 private:
  IdleHook saved_;
};

// Removes the local screen's row at the cursor: the rows below it in the
// window move up one and an empty row in the text attribute enters at the
// window's bottom. The caller's screen is not touched.
void delete_local_line() {
  TextScreen& s = *util_system().screen;
  const int bottom = s.win_bottom();
  for (int row = s.cursor_row(); row < bottom; ++row)
    for (int col = s.win_left(); col <= s.win_right(); ++col) s.put(col, row, s.at(col, row + 1));
  for (int col = s.win_left(); col <= s.win_right(); ++col) s.put(col, bottom, Cell{' ', s.text_attr()});
}

bool is_abort_key(char k) { return k == key::CtrlC || k == key::CtrlS || k == key::CtrlQ; }

// How many of the next file bytes may go out as one step and leave the
// line count as byte by byte would: ordinary bytes that no code, sequence
// or host code in progress takes, and that stay on the local cursor's row
// (the byte that takes a pending wrap goes alone: it starts the next row).
size_t run_room() {
  const DoorState& d = door_state();
  if (!output_in_runs() || code_in_progress() || emulator_in_sequence()) return 1;
  if (d.character_hook && !d.character_hook.passes_others()) return 1;
  if (d.output_target == OutputTarget::CallerOnly) return kScreenCols;
  const TextScreen& s = *util_system().screen;
  return s.wrap_pending() ? 1 : static_cast<size_t>(s.glyph_room());
}

// The bytes of a run that the character hook leaves alone.
size_t unhooked(std::string_view run) {
  const CharacterHook& hook = door_state().character_hook;
  if (!hook) return run.size();
  size_t n = 0;
  while (n < run.size() && !hook.is_special(run[n])) ++n;
  return n;
}

// Whether a line from TextFileReader::plain_line_ahead may go out now as
// one step of a non-stop display: what it leaves is what its bytes one by
// one and the cursor move after its line feed leave, since no code,
// sequence or host code is in progress, the guards cannot move the window
// and no prompt can come.
bool lines_go_whole() {
  const DoorState& d = door_state();
  if (!output_in_runs() || code_in_progress() || emulator_in_sequence() || !status_line_keeps_window()) return false;
  return !d.character_hook || d.character_hook.passes_others();
}

// The line and the column-1 move that follows its line feed, in one step.
void write_whole_line(std::string_view line, std::string& step) {
  step.assign(line);
  step += '\r';
  door_write_plain(step);
}

// The caller's copy of plain lines gathers up to this many bytes.
constexpr size_t kGatheredLines = 8192;

// Plain lines of a non-stop display while lines_go_whole() holds, each as
// write_whole_line would send it with the keys looked at before it: the
// local screen takes each line at once and the guards run after it as
// after each step (a status-line refresh is left to the key look before
// the next line, which runs it), while the caller's copies gather and go
// in one copy at the end and before a key is read. When the program ends
// inside (a guard stopped it), the caller is sent what it would have had:
// the lines before the one whose guards stopped it. Whether any line was
// taken; `stop` when an abort key came.
bool show_plain_lines(TextFileReader& file, const HookSpecials& specials, std::string& gathered, bool& stop) {
  const DoorState& d = door_state();
  const bool key_looks_refresh = is_active() && d.status_line_on;
  gathered.clear();
  size_t guarded = 0;  // the gathered bytes whose guards have passed
  bool took = false;
  auto send_gathered = [&] {
    door_output_guards();
    guarded = 0;
    door_send_plain(gathered);
    gathered.clear();
  };
  try {
    while (gathered.size() < kGatheredLines) {
      const std::string_view whole = file.plain_line_ahead(specials);
      if (whole.empty()) break;
      file.skip(whole.size());
      took = true;
      if (key_waiting()) {
        send_gathered();
        if (is_abort_key(get_key())) {
          stop = true;
          // Its line feed's column move goes out even so, as after a
          // line feed read alone.
          if (whole.size() == 1) goto_column(1);
          return true;
        }
        write_whole_line(whole, gathered);
        return true;
      }
      guarded = gathered.size();
      gathered.append(whole);
      gathered += '\r';
      door_show_plain(std::string_view(gathered).substr(guarded));
      if (!key_looks_refresh) {
        door_output_guards();
        guarded = gathered.size();
      }
    }
    if (gathered.empty()) return took;
    send_gathered();
  } catch (const ProgramEnd&) {
    door_send_plain_at_end(std::string_view(gathered).substr(0, guarded));
    throw;
  }
  return took;
}

}  // namespace

char more_prompt(bool centred, std::string_view prompt) {
  const int column = current_column();
  const int row = current_row();
  const Colours saved = get_colours();
  set_colours(0, 0);
  if (prompt.empty()) prompt = kDefaultMorePrompt;
  if (centred) center_cursor(40, prompt);
  door_write(prompt);
  const char k = choose_key('Y', "YN=", "");
  const char answer = k == 'N' || k == '=' ? k : 'Y';
  // Back along the row the prompt is on: the caller's row may differ from
  // the sysop's window row once a taller screen has scrolled less.
  if (current_row() == row)
    goto_column(column);
  else
    goto_xy(column, row);
  delete_local_line();
  clear_to_eol();
  set_colours(saved.background, saved.foreground);
  return answer;
}

void show_file(std::string_view name) {
  const std::string file_name = cut_text(name, kMaxFileName);
  IdleHookAside idle_off;
  const Colours saved = get_colours();
  bool non_stop = false;
  bool stop = false;

  if (!file_exists(file_name)) {
    door_write_line("File " + file_name + " missing - please inform sysop");
  } else {
    TextFileReader file(file_name);
    int line = 25 - current_row();
    std::string step;
    HookSpecials specials(door_state().character_hook);
    // One step is a run of ordinary bytes on one row or a single byte, or
    // once no prompt can come a whole plain line; the keys are looked at
    // before each step.
    while (!stop) {
      if (non_stop && lines_go_whole() && show_plain_lines(file, specials, step, stop)) continue;
      std::string_view run = file.ordinary_ahead(run_room());
      run = run.substr(0, unhooked(run));
      char ch = 0;
      if (run.size() < 2) {
        const int c = file.next();
        if (c < 0) break;
        ch = static_cast<char>(c);
        run = std::string_view(&ch, 1);
      } else {
        file.skip(run.size());
      }
      if (key_waiting() && is_abort_key(get_key())) stop = true;
      const int row_before = current_row();
      if (!stop) door_write_bytes(run);
      const int row = current_row();
      if (row != row_before) line = row;
      if (ch == kLineFeed) {
        ++line;
        // Every line starts in column 1 on both sides, whatever ends it,
        // on the row each side's line feed has reached.
        goto_column(1);
      }
      if (row < line) line = row;
      if (!non_stop && !stop && line >= kPromptLine) {
        const char answer = more_prompt(false, "");
        if (answer == 'N') stop = true;
        if (answer == '=') {
          non_stop = true;
          specials = HookSpecials(door_state().character_hook);
        }
        line = 1;
      }
    }
    file.close();
  }

  // Output still queued for the caller is dropped only when the display was
  // stopped: at the end of the file it is the file's last screen.
  if (stop) flush_output();
  // Sent again even when unchanged: raw sequences in the file may have left
  // the caller's terminal in other colours than the door's record says.
  set_colours(0, 0);
  set_colours(saved.background, saved.foreground);
}

}  // namespace zolt
