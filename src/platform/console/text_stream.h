// The local screen's text as a stream of lines, for a front end that draws
// no screen: a reader (a pipe, a log, journald) sees every line and every
// prompt once, in the order the screen was written.
//
// The stream follows the row the cursor writes on and hands out the glyphs
// the row shows, as UTF-8, trailing blanks left out: the whole row when the
// cursor leaves it (a line feed, a move to another row, a clear), and on a
// key wait the part written so far, so that a prompt shows before its
// answer. A line ends only there: text that wraps at the screen's edge goes
// on in the same line. Columns already handed out are not handed out again when the
// same glyphs are written over them (an input field drawn again); when
// other glyphs are written there (a prompt erased and the row used again),
// the line handed out so far is ended and the row starts afresh.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_screen.h"

namespace zolt {

class TextStream {
 public:
  // Before `screen` takes byte `b` through write_byte.
  void before_byte(const TextScreen& screen, uint8_t b);
  // Before `screen` takes `n` glyphs through write_glyphs that stay on the
  // cursor's row (no wrap pending): as before_byte of each in turn.
  void before_glyphs(const TextScreen& screen, const uint8_t* glyphs, size_t n);
  // Before the screen's window is cleared.
  void before_clear(const TextScreen& screen);
  // The text gathered since the last call: whole lines, and with
  // `partial` the cursor row's glyphs written so far as well.
  std::string hand_out(const TextScreen& screen, bool partial);
  // The same text appended to `into`; the stream keeps its buffer for the
  // text that comes next.
  void hand_out_into(std::string& into, const TextScreen& screen, bool partial);

 private:
  // Follows the cursor to its row; the row it leaves is handed out whole.
  void follow(const TextScreen& screen);
  // The row's glyphs not handed out yet, up to its last non-blank one, or
  // `to_the_edge` up to its last column.
  void take_row(const TextScreen& screen, bool to_the_edge = false);
  void end_line(bool always);

  std::string ready_;
  int row_ = 0;         // the row followed; 0: none yet
  int handed_out_ = 0;  // its columns handed out
  bool open_ = false;   // a glyph of the current line was handed out
};

}  // namespace zolt
