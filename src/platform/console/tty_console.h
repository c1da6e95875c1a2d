// The `tty` front end: the sysop's screen on a terminal through ncurses
// (wide characters). Each cell shows its code page 437 glyph as Unicode in
// the PC's 16 colours (bright foregrounds, blinking), with the cursor where
// the screen has it, hidden when its shape says so. It is also the local
// keyboard: keys are read without blocking and handed on in DOS form
// (function, cursor and editing keys as 0 + scan code).
//
// The terminal is always opened by name (normally /dev/tty, the controlling
// terminal), never through the standard descriptors: standard input and
// output may be redirected, or be the caller's connection, and the sysop's
// screen must not land there. Whether the controlling terminal is the
// caller's is decided by the console selection, not here.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/key_look_gate.h"
#include "platform/console/local_output.h"
#include "platform/keyboard.h"

namespace zolt {

struct TtyOptions {
  std::string term;                 // terminal type (TERM)
  std::string device = "/dev/tty";  // the terminal to open
  bool stdout_lines = true;         // standard-output lines may go to fd 1 when it is no terminal
};

class TtyConsole final : public ConsoleFrontEnd, public Keyboard {
 public:
  // The front end on the named terminal, or nullptr when the terminal cannot
  // be opened or ncurses cannot start on it.
  static std::unique_ptr<TtyConsole> open(const TtyOptions& options);
  ~TtyConsole() override;
  TtyConsole(const TtyConsole&) = delete;
  TtyConsole& operator=(const TtyConsole&) = delete;

  // Redraws when the screen's generation changed: at once when `urgent`,
  // otherwise at most once per kRedrawInterval.
  void present(const TextScreen& screen, bool urgent) override;
  // The screen shows these lines already; they are copied to standard output
  // only when that is redirected (not a terminal) and allowed by the options.
  void stdout_line(std::string_view line) override;
  void bell(int hz, int ms) override;
  // Leaves ncurses; with `print_text` the last screen's text rows follow on
  // the terminal's normal screen.
  void finish(const TextScreen& last, bool print_text) override;
  // Waits up to `limit_ms` for the terminal to catch up with what was drawn
  // so far (TerminalPump::wait_taken).
  bool wait_output_taken(int limit_ms);
  // Standard-output lines and screen output the terminal did not take.
  uint64_t dropped_output() const override;

  bool key_pressed() override;
  uint8_t read_key() override;
  int wait_handle() const override;
  // The terminal went away (its input hung up, or the session's SIGHUP).
  bool exhausted() const override;
  void woke() override { gate_.woke(); }

  static constexpr std::chrono::milliseconds kRedrawInterval{20};

 private:
  // Standard output for the lines, written without blocking.
  std::unique_ptr<LocalOutput> lines_out_;
  struct Terminal;
  explicit TtyConsole(std::unique_ptr<Terminal> t, const TtyOptions& options);
  void draw(const TextScreen& screen);
  void take_keys();
  void close_terminal(const TextScreen* last, bool print_text);
  void resync_after_loss();

  std::unique_ptr<Terminal> term_;
  TtyOptions options_;
  std::deque<uint8_t> keys_;
  KeyLookGate gate_;
  bool drawn_ = false;
  uint64_t drawn_generation_ = 0;
  int cursor_mode_ = -1;       // last curs_set value
  uint64_t pump_dropped_ = 0;  // what the pump dropped, once the terminal is closed
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace zolt
