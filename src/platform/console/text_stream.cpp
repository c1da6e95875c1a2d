#include "platform/console/text_stream.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/cp437.h"

namespace zolt {

namespace {

// Sixteen bytes as one value (a GCC and Clang vector), and the mask a
// comparison of two gives.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Mask16 = int8_t __attribute__((vector_size(16)));

// The glyphs of a whole row into `text`, sixteen cells at a time; true
// when all of them are ASCII (0x20-0x7E), which code page 437 and UTF-8
// spell alike.
bool row_glyphs_ascii(const Cell* row, char* text) {
  static_assert(std::endian::native == std::endian::little && offsetof(Cell, ch) == 0 && sizeof(Cell) == 2);
  static_assert(kScreenCols % 16 == 0);
  const auto* cells = reinterpret_cast<const unsigned char*>(row);
  Mask16 outside{};
  for (size_t c = 0; c < size_t{kScreenCols}; c += 16) {
    Bytes16 first, second;
    std::memcpy(&first, cells + 2 * c, 16);
    std::memcpy(&second, cells + 2 * c + 16, 16);
    const Bytes16 glyphs =
        __builtin_shufflevector(first, second, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    std::memcpy(text + c, &glyphs, 16);
    outside |= (glyphs - 0x20) > 0x5E;
  }
  uint64_t halves[2];
  std::memcpy(halves, &outside, 16);
  return (halves[0] | halves[1]) == 0;
}

}  // namespace

void TextStream::end_line(bool always) {
  if (always || open_) ready_ += '\n';
  open_ = false;
  handed_out_ = 0;
}

void TextStream::take_row(const TextScreen& screen, bool to_the_edge) {
  if (row_ == 0) return;
  const Cell* row = &screen.at(1, row_);
  int last = kScreenCols;
  while (!to_the_edge && last > handed_out_ && cp437_is_blank(row[last - 1].ch)) --last;
  if (last <= handed_out_) return;
  // Gathered on the stack and appended at once: a row is at most 80
  // glyphs of at most 3 bytes each in UTF-8.
  char text[kScreenCols * 3];
  size_t len = static_cast<size_t>(last - handed_out_);
  if (row_glyphs_ascii(row, text)) {
    std::memmove(text, text + handed_out_, len);
  } else {
    len = 0;
    for (int c = handed_out_; c < last; ++c) {
      const uint8_t ch = row[c].ch;
      if (ch >= 0x20 && ch < 0x7F) {
        text[len++] = static_cast<char>(ch);
      } else {
        for (char b : utf8_encode(cp437_to_unicode(ch))) text[len++] = b;
      }
    }
  }
  ready_.append(text, len);
  handed_out_ = last;
  open_ = true;
}

void TextStream::follow(const TextScreen& screen) {
  if (screen.cursor_row() == row_) return;
  take_row(screen);
  end_line(false);
  // What the new row shows left of the cursor was there before.
  row_ = screen.cursor_row();
  handed_out_ = screen.cursor_col() - 1;
}

void TextStream::before_byte(const TextScreen& screen, uint8_t b) {
  follow(screen);
  const TextScreen::CursorState cursor = screen.cursor_state();
  switch (b) {
    case '\n':
      take_row(screen);
      end_line(true);
      row_ = 0;  // the next row starts blank, even where the screen scrolls
      return;
    case '\r':
    case '\b':
    case 7:
      return;
    default:
      break;
  }
  if (cursor.wrap_pending) {
    // The glyph goes at the start of the next row (the window scrolls at
    // its bottom), and the line goes on there unbroken: a line ends only
    // where the program ends it. The row is taken to its edge, blanks and
    // all, since the text goes on after them.
    take_row(screen, true);
    open_ = true;
    row_ = cursor.row < screen.win_bottom() ? cursor.row + 1 : cursor.row;
    handed_out_ = 0;
    return;
  }
  // Another glyph over one handed out already: the row is used again.
  if (cursor.col <= handed_out_ && screen.at(cursor.col, cursor.row).ch != b) {
    end_line(false);
  }
}

void TextStream::before_glyphs(const TextScreen& screen, const uint8_t* glyphs, size_t n) {
  follow(screen);  // the row stays the same for every one of them
  const TextScreen::CursorState cursor = screen.cursor_state();
  // Only columns handed out already can end the line.
  for (size_t i = 0; i < n && cursor.col + static_cast<int>(i) <= handed_out_; ++i) {
    const int col = cursor.col + static_cast<int>(i);
    if (screen.at(col, cursor.row).ch != glyphs[i]) end_line(false);
  }
}

void TextStream::before_clear(const TextScreen& screen) {
  // The row followed so far, wherever the cursor went since (setting the
  // window homes it).
  take_row(screen);
  end_line(false);
  row_ = 0;
}

void TextStream::hand_out_into(std::string& into, const TextScreen& screen, bool partial) {
  if (partial) {
    follow(screen);
    take_row(screen);
  }
  into += ready_;
  ready_.clear();
}

std::string TextStream::hand_out(const TextScreen& screen, bool partial) {
  std::string out;
  hand_out_into(out, screen, partial);
  return out;
}

}  // namespace zolt
