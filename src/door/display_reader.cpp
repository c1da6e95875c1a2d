/*
 * Cuts a text file into display steps: runs of ordinary bytes, whole plain lines or single bytes.
 * The two look-ahead calls only return views into the reader's block, and nothing is consumed
 * until skip() or next() moves the position. Reading more shifts the block's contents, so a view
 * must be used before the next call that may read. What cannot go out as a run falls back to
 * next(), which also refills the block and finds the end.
 */
#include "door/display_reader.h"

#include <algorithm>
#include <cstring>

#include "door/ansi_emulator.h"
#include "door/control_output.h"
#include "door/door_state.h"
#include "platform/system.h"
#include "platform/text_screen.h"

namespace zolt {

namespace {

constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCtrlZ = 0x1A;

// How many of the next file bytes may go out as one step and leave the
// line count as byte by byte would: ordinary bytes that no code, sequence
// or host code in progress takes, and that stay on the local cursor's row
// (the byte that takes a pending wrap goes alone: it starts the next row).
size_t run_room() {
  const DoorState& d = door_state();
  if (!output_in_runs() || code_in_progress() || emulator_in_sequence()) return 1;
  if (d.character_hook && !d.character_hook.passes_others()) return 1;
  if (d.output_target == OutputTarget::CallerOnly) return kScreenCols;
  const TextScreen& s = *door_system().screen;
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

}  // namespace

HookSpecials::HookSpecials(const CharacterHook& hook) {
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<size_t>(b);
    // The hook is asked here once per byte value, so the table goes stale if the hook changes
    // later.
    touched_[i] = hook && hook.is_special(static_cast<char>(b));
    if (touched_[i]) list_ += static_cast<char>(b);
  }
}

bool HookSpecials::untouched(const uint8_t* p, size_t n) const {
  if (list_.size() > kFewSpecials) return std::none_of(p, p + n, [this](uint8_t b) { return touched_[b]; });
  for (char c : list_)
    if (std::memchr(p, c, n)) return false;
  return true;
}

TextFileReader::TextFileReader(std::string_view name)
    : file_(name, DosFile::How::Read), block_(new uint8_t[kBlockSize]) {}

int TextFileReader::next() {
  if (pos_ == len_) read_more();
  if (pos_ == len_) return -1;
  uint8_t b = block_[pos_];
  if (b == kCtrlZ) {
    // Emptying the block along with the flag makes later calls return -1 too, since read_more()
    // then does nothing.
    ended_ = true;
    pos_ = len_ = 0;
    return -1;
  }
  ++pos_;
  return b;
}

std::string_view TextFileReader::ordinary_ahead(size_t max) const {
  size_t n = 0, glyphs = 0;
  // Only glyphs count towards max: with max 3, two glyphs, a four-byte colour sequence and a third
  // glyph give a run of 7 bytes. A sequence that would cross this end is left whole for the next
  // step.
  const size_t end = std::min(len_, pos_ + kMaxRunBytes);
  while (pos_ + n < end && glyphs < max) {
    if (block_[pos_ + n] >= 0x20) {
      ++n;
      ++glyphs;
    } else if (const size_t len = colour_sequence_length(block_.get() + pos_ + n, len_ - pos_ - n);
               len != 0 && pos_ + n + len <= end) {
      n += len;
    } else {
      break;
    }
  }
  return {reinterpret_cast<const char*>(block_.get() + pos_), n};
}

std::string_view TextFileReader::plain_line_ahead(const HookSpecials& specials) {
  if (len_ - pos_ < kMaxLineStep) read_more();
  const uint8_t* p = block_.get() + pos_;
  const void* lf = std::memchr(p, kLineFeed, std::min(len_ - pos_, kMaxLineStep));
  if (lf == nullptr) return {};
  const auto end = static_cast<size_t>(static_cast<const uint8_t*>(lf) - p);
  // The LF is checked as well, hence end + 1.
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

void TextFileReader::read_more() {
  if (ended_) return;
  std::copy(block_.get() + pos_, block_.get() + len_, block_.get());
  len_ -= pos_;
  pos_ = 0;
  // Callers come with fewer than kMaxLineStep bytes left, so there is room to read into; with a
  // full block the zero-byte read would pass for the end of the file.
  const size_t got = file_.read(std::span<uint8_t>(block_.get() + len_, kBlockSize - len_));
  if (got == 0) ended_ = true;
  len_ += got;
}

DisplayStep next_display_step(TextFileReader& file, char& single) {
  std::string_view run = file.ordinary_ahead(run_room());
  // A special byte at the front leaves an empty run, so it goes out alone below.
  run = run.substr(0, unhooked(run));
  if (run.size() >= 2) {
    file.skip(run.size());
    return DisplayStep{run, false};
  }
  const int c = file.next();
  if (c < 0) return DisplayStep{};
  single = static_cast<char>(c);
  return DisplayStep{std::string_view(&single, 1), c == kLineFeed};
}

}  // namespace zolt
