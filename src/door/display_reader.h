// The file display's reading side: a text file a byte at a time from large
// blocks, and the steps the display writes it in (runs of ordinary bytes,
// single bytes, whole plain lines), so that each step leaves the screen and
// the line count as its bytes one by one would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_state.h"
#include "util/dos_file.h"

namespace zolt {

// The characters the character hook converts: a plain line holds none.
class HookSpecials {
 public:
  explicit HookSpecials(const CharacterHook& hook);
  // None of the n bytes is special to the hook.
  bool untouched(const uint8_t* p, size_t n) const;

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
  explicit TextFileReader(std::string_view name);

  // The next byte, or -1 at the end.
  int next();

  // The ordinary bytes (0x20 and above), at most `max` of them, and the
  // whole colour sequences between them that come next in the block read
  // last, kMaxRunBytes at the most; none at a block's end. skip() takes
  // them.
  std::string_view ordinary_ahead(size_t max) const;

  // The next line up to and including its LF, when it holds only glyphs,
  // CR and whole colour sequences, none of its bytes special to the hook,
  // and is at most kMaxLineStep bytes long; else nothing. Reads on when the
  // block ends before the line does. skip() takes it.
  std::string_view plain_line_ahead(const HookSpecials& specials);

  void skip(size_t n) { pos_ += n; }
  void close() { file_.close(); }

  // The longest line that plain_line_ahead() hands out.
  static constexpr size_t kMaxLineStep = 1024;
  // The longest run ordinary_ahead() hands out: the display looks at the
  // keys at least this often however few glyphs the file's sequences hold.
  static constexpr size_t kMaxRunBytes = 4096;

 private:
  static constexpr size_t kBlockSize = 65536;

  // Keeps the bytes not taken yet at the front of the block and reads
  // more after them.
  void read_more();

  DosFile file_;
  // Not cleared: only the bytes read into it are looked at, so a short
  // file costs the pages it fills, not the whole block.
  std::unique_ptr<uint8_t[]> block_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;  // nothing more is read
};

// One step of a display: a run of ordinary bytes, or a single byte (a line
// feed among them).
struct DisplayStep {
  std::string_view bytes;  // empty at the end of the file
  bool line_feed = false;
};

// The file's next step: the run of ordinary bytes that may go out as one
// step now (display_run_room) when it holds two bytes or more, else the
// next byte alone. `single` holds that byte.
DisplayStep next_display_step(TextFileReader& file, char& single);

}  // namespace zolt
