#include "door/file_display.h"

#include <string>
#include <string_view>
#include <utility>

#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/control_text.h"
#include "door/display_reader.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "platform/text_screen.h"
#include "serial/port_ops.h"
#include "util/file_helpers.h"
#include "util/program_end.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

constexpr size_t kMaxFileName = 79;
constexpr std::string_view kDefaultMorePrompt = "^PC0FMORE ^PC0E[^PC0BY^PC08,^PC07n^PC08,^PC07=^PC0E]"_ctl;

// The keys that stop a display at once.
constexpr char kAbortKeyBytes[] = {key::CtrlC, key::CtrlS, key::CtrlQ};
constexpr std::string_view kAbortKeys{kAbortKeyBytes, sizeof kAbortKeyBytes};

bool is_abort_key(char k) { return kAbortKeys.find(k) != std::string_view::npos; }

// Whether the caller's line stops the output as soon as an abort key
// arrives (the port discards what waits and drops the rest until the
// display has seen the key), or lets it flow whatever comes.
void stop_output_on_abort_keys(bool on) {
  if (!is_local()) port_stop_output_on(on ? kAbortKeys : std::string_view());
}

// While a file is shown the idle hook is off and the abort keys stop the
// output; both are back afterwards however the display ends.
class DisplayWatch {
 public:
  DisplayWatch() : saved_(std::move(door_state().idle_hook)) {
    door_state().idle_hook = nullptr;
    stop_output_on_abort_keys(true);
  }
  ~DisplayWatch() {
    stop_output_on_abort_keys(false);
    door_state().idle_hook = std::move(saved_);
  }
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

 private:
  IdleHook saved_;
};

// Whether a key asks the display to stop: a waiting key is read (any other
// key is dropped). Once the port has stopped the output for an abort key,
// the keys are read up to that one, so that it is not left for the next
// prompt.
bool abort_key_read() {
  if (!key_waiting()) return false;
  if (is_abort_key(get_key())) return true;
  if (!port_output_stopped()) return false;
  while (key_waiting())
    if (is_abort_key(get_key())) break;
  return true;
}

// Removes the local screen's row at the cursor: the rows below it in the
// window move up one and an empty row in the text attribute enters at the
// window's bottom. The caller's screen is not touched.
void delete_local_line() {
  TextScreen& s = *door_system().screen;
  const int bottom = s.win_bottom();
  for (int row = s.cursor_row(); row < bottom; ++row)
    for (int col = s.win_left(); col <= s.win_right(); ++col) s.put(col, row, s.at(col, row + 1));
  for (int col = s.win_left(); col <= s.win_right(); ++col) s.put(col, bottom, Cell{' ', s.text_attr()});
}

// The screen row the display counts as filled. While the cursor moves down
// the screen the count follows its row, so the first prompt comes when the
// cursor reaches row 24; after a prompt the screen scrolls at the bottom
// row and the count goes on from 1 by the line feeds, so each later prompt
// comes after 23 more lines.
class LineCounter {
 public:
  explicit LineCounter(int start_row) : line_(25 - start_row) {}
  // After a step that moved the cursor from `row_before` to `row`.
  void after_step(int row_before, int row, bool line_feed) {
    if (row != row_before) line_ = row;
    if (line_feed) ++line_;
    if (row < line_) line_ = row;
  }
  bool prompt_due() const { return line_ >= kPromptLine; }
  void prompted() { line_ = 1; }

 private:
  static constexpr int kPromptLine = 24;
  int line_;
};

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
        if (abort_key_read()) {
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

// One display of an existing file: its steps, the keys looked at before
// each, the line count and the MORE prompts. Whether it was stopped.
bool display_file(const std::string& file_name) {
  TextFileReader file(file_name);
  LineCounter lines(current_row());
  std::string step;
  HookSpecials specials(door_state().character_hook);
  bool non_stop = false;
  bool stop = false;
  // One step is a run of ordinary bytes on one row or a single byte, or
  // once no prompt can come a whole plain line.
  while (!stop) {
    if (non_stop && lines_go_whole() && show_plain_lines(file, specials, step, stop)) continue;
    char single = 0;
    const DisplayStep next = next_display_step(file, single);
    if (next.bytes.empty()) break;
    stop = abort_key_read();
    const int row_before = current_row();
    if (!stop) door_write_bytes(next.bytes);
    const int row = current_row();
    // Every line starts in column 1 on both sides, whatever ends it, on
    // the row each side's line feed has reached.
    if (next.line_feed) goto_column(1);
    lines.after_step(row_before, row, next.line_feed);
    if (non_stop || stop || !lines.prompt_due()) continue;
    // At the prompt an abort key is a key like any other, which the
    // prompt's choice ignores: it stops nothing there.
    stop_output_on_abort_keys(false);
    const char answer = more_prompt(false, "");
    stop_output_on_abort_keys(true);
    stop = answer == 'N';
    if (answer == '=') {
      non_stop = true;
      specials = HookSpecials(door_state().character_hook);
    }
    lines.prompted();
  }
  file.close();
  return stop;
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
  DisplayWatch watch;
  const Colours saved = get_colours();
  bool stop = false;
  if (!file_exists(file_name))
    door_write_line("File " + file_name + " missing - please inform sysop");
  else
    stop = display_file(file_name);
  // Output still queued for the caller is dropped only when the display was
  // stopped: at the end of the file it is the file's last screen.
  if (stop) flush_output();
  stop_output_on_abort_keys(false);
  // Sent again even when unchanged: raw sequences in the file may have left
  // the caller's terminal in other colours than the door's record says.
  set_colours(0, 0);
  set_colours(saved.background, saved.foreground);
}

}  // namespace zolt
