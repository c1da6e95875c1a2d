// The local console's front end: what shows the cell buffer to the sysop and
// carries "standard output" lines. The door draws into a TextScreen; a front
// end presents it (batched, never per byte) and delivers the end-of-run text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text_screen.h"

namespace zolt {

class ConsoleFrontEnd {
 public:
  virtual ~ConsoleFrontEnd() = default;
  // Draws the screen when it changed since the last call. `urgent` is set on
  // key waits; otherwise the front end may defer a redraw for a few ms.
  virtual void present(const TextScreen& screen, bool urgent) = 0;
  // A line the program writes to its standard output (besides the screen).
  virtual void stdout_line(std::string_view line) = 0;
  virtual void bell(int hz, int ms) = 0;
  // Whether the front end takes the screen's text as a stream instead of
  // drawing the screen: it is then told before each byte the screen is
  // written and before each clear (TextScreen::on_write, on_clear).
  virtual bool streams_text() const { return false; }
  // Whether the sysop sees the cell buffer drawn: only then is there a
  // status-line clock to keep up to date while the door sleeps.
  virtual bool draws_screen() const { return true; }
  virtual void screen_byte(const TextScreen&, uint8_t) {}
  // Glyphs written on the cursor's row in one step (TextScreen::on_write_glyphs).
  virtual void screen_glyphs(const TextScreen&, const uint8_t*, size_t) {}
  virtual void screen_clearing(const TextScreen&) {}
  // Called once at the end of a run. When `print_text` is set (a run that
  // never opened the door), a front end that drew the screen prints the
  // last screen as plain text (code page 437 as UTF-8, trailing blank rows
  // left out) where the user will see it after the program ends; one that
  // streams the text has shown it already and only ends its stream.
  virtual void finish(const TextScreen& last, bool print_text) = 0;
  // Bytes of local output that could not be written without holding the
  // door (nobody read them) and were dropped.
  virtual uint64_t dropped_output() const { return 0; }
};

// The screen as plain text rows (UTF-8), trailing blanks of each row and
// trailing blank rows left out.
std::vector<std::string> screen_text_rows(const TextScreen& screen);

// Draws nothing; keeps the stdout lines and the final screen for tests.
class RecordingFrontEnd final : public ConsoleFrontEnd {
 public:
  void present(const TextScreen&, bool) override { ++presents; }
  void stdout_line(std::string_view line) override { lines.emplace_back(line); }
  void bell(int, int) override { ++bells; }
  bool draws_screen() const override { return drawn; }
  void finish(const TextScreen& last, bool print_text) override {
    finished = true;
    printed_text = print_text;
    final_rows = screen_text_rows(last);
  }
  bool drawn = true;  // stands for a front end that draws the screen
  std::vector<std::string> lines;
  int presents = 0;
  int bells = 0;
  bool finished = false;
  bool printed_text = false;
  std::vector<std::string> final_rows;  // the screen handed to finish()
};

}  // namespace zolt
