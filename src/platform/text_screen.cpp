/*
 * Keeps a text screen in memory as cells of glyph and attribute, with a window that bounds writing
 * and scrolling, and a cursor whose columns and rows count from 1. Rows are found through
 * row_start_, a table of cell offsets, so a full-width scroll reorders the table instead of moving
 * cells. write_byte and write_glyphs call the front end's hooks before they change the cells.
 * Changes to the cells, window or cursor raise generation_.
 */
#include "platform/text_screen.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace zolt {

namespace {

// Cells from `first` up to `last` become `c`, eight at a time.
void fill_cells(Cell* first, Cell* last, Cell c) {
  static_assert(sizeof(Cell) == 2);
  uint16_t one;
  std::memcpy(&one, &c, 2);
  // The multiplication repeats the 16-bit cell in all four lanes: 0x0720 becomes
  // 0x0720072007200720.
  const uint64_t four = one * 0x0001000100010001ull;
  const uint64_t eight[2] = {four, four};
  auto* p = reinterpret_cast<unsigned char*>(first);
  auto* end = reinterpret_cast<unsigned char*>(last);
  for (; end - p >= 16; p += 16) std::memcpy(p, eight, 16);
  for (; p < end; p += 2) std::memcpy(p, &one, 2);
}

// Sixteen bytes as one value (a GCC and Clang vector).
using Bytes16 = uint8_t __attribute__((vector_size(16)));

// The n glyphs as cells in attribute `attr`, sixteen at a time: the glyph
// bytes interleaved with the attribute, glyph first.
void put_glyphs(Cell* cell, const uint8_t* glyphs, size_t n, uint8_t attr) {
  static_assert(std::endian::native == std::endian::little && offsetof(Cell, ch) == 0 && sizeof(Cell) == 2);
  const Bytes16 attrs = Bytes16{} + attr;
  auto* out = reinterpret_cast<unsigned char*>(cell);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Bytes16 g;
    std::memcpy(&g, glyphs + i, 16);
    // Indices 0 to 15 pick glyphs and 16 to 31 attributes, so `low` holds the first eight cells
    // and `high` the other eight.
    const Bytes16 low = __builtin_shufflevector(g, attrs, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Bytes16 high =
        __builtin_shufflevector(g, attrs, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    std::memcpy(out + 2 * i, &low, 16);
    std::memcpy(out + 2 * i + 16, &high, 16);
  }
  for (; i < n; ++i) cell[i] = Cell{glyphs[i], attr};
}

}  // namespace

TextScreen::TextScreen() {
  cells_.fill(Cell{});
  for (size_t r = 0; r < row_start_.size(); ++r) row_start_[r] = static_cast<uint16_t>(r * kScreenCols);
}

void TextScreen::put(int col, int row, Cell c) {
  if (col < 1 || col > kScreenCols || row < 1 || row > kScreenRows) return;
  row_cells(row)[col - 1] = c;
  ++generation_;
}

// Scrolling leaves the rows out of order in cells_, so they are copied from top to bottom into
// in_order_. The next call overwrites what the returned reference shows.
const TextScreen::Cells& TextScreen::cells() const {
  for (int r = 1; r <= kScreenRows; ++r)
    std::copy_n(&at(1, r), kScreenCols, in_order_.begin() + std::ptrdiff_t{r - 1} * kScreenCols);
  return in_order_;
}

void TextScreen::set_cells(const Cells& cells) {
  cells_ = cells;
  // The new cells come in screen order, so the table must match it again; offsets left by earlier
  // scrolls would shuffle the rows.
  for (size_t r = 0; r < row_start_.size(); ++r) row_start_[r] = static_cast<uint16_t>(r * kScreenCols);
  ++generation_;
}

// An inverted window or one beyond the screen is ignored and the old one stays; an accepted one
// puts the cursor in its top left corner.
void TextScreen::set_window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows || left > right || top > bottom) return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  col_ = left_;
  row_ = top_;
  wrap_pending_ = false;
  ++generation_;
}

// Coordinates are relative to the window: with left_ at 10, x = 1 is screen column 10. A target
// outside the window leaves the cursor alone.
void TextScreen::goto_xy(int x, int y) {
  int col = left_ + x - 1;
  int row = top_ + y - 1;
  if (x < 1 || y < 1 || col > right_ || row > bottom_) return;
  col_ = col;
  row_ = row;
  wrap_pending_ = false;
  ++generation_;
}

void TextScreen::set_cursor_abs(int col, int row) {
  if (col < 1 || col > kScreenCols || row < 1 || row > kScreenRows) return;
  col_ = col;
  row_ = row;
  wrap_pending_ = false;
  ++generation_;
}

void TextScreen::restore_cursor_state(CursorState c) {
  if (c.col < 1 || c.col > kScreenCols || c.row < 1 || c.row > kScreenRows) return;
  col_ = c.col;
  row_ = c.row;
  wrap_pending_ = c.wrap_pending;
  ++generation_;
}

void TextScreen::scroll_window_up() {
  if (left_ == 1 && right_ == kScreenCols) {
    // Whole rows: each row of the window takes the place of the one above,
    // and the top row's cells become the new bottom row.
    const auto top = static_cast<size_t>(top_);
    const auto bottom = static_cast<size_t>(bottom_);
    // Saved first because the memmove overwrites this entry: for a three-row window, offsets a, b,
    // c become b, c, a.
    const uint16_t top_row = row_start_[top - 1];
    std::memmove(&row_start_[top - 1], &row_start_[top], sizeof(uint16_t) * (bottom - top));
    row_start_[bottom - 1] = top_row;
  } else {
    for (int r = top_; r < bottom_; ++r)
      std::copy(row_cells(r + 1) + left_ - 1, row_cells(r + 1) + right_, row_cells(r) + left_ - 1);
  }
  // The bottom row still holds old text on either path, so it is blanked in the current attribute.
  fill_cells(row_cells(bottom_) + left_ - 1, row_cells(bottom_) + right_, Cell{' ', attr_});
  ++generation_;
}

void TextScreen::line_feed() {
  wrap_pending_ = false;
  if (row_ < bottom_)
    ++row_;
  else
    scroll_window_up();
  ++generation_;
}

void TextScreen::write_byte(uint8_t b) {
  if (on_write) on_write(b);
  switch (b) {
    case '\r':
      col_ = left_;
      wrap_pending_ = false;
      ++generation_;
      return;
    case '\n':
      line_feed();
      return;
    case '\b':
      if (col_ > left_) --col_;
      wrap_pending_ = false;
      ++generation_;
      return;
    case 7:
      bell(800, 100);
      return;
    default:
      break;
  }
  // A glyph in the last column only notes the wrap, and the next glyph carries it out. Filling the
  // bottom right cell therefore does not scroll yet, and a carriage return, backspace or cursor
  // move in between cancels the wrap.
  if (wrap_pending_) {
    col_ = left_;
    line_feed();
  }
  row_cells(row_)[col_ - 1] = Cell{b, attr_};
  if (col_ < right_)
    ++col_;
  else
    wrap_pending_ = true;
  ++generation_;
}

// Takes at most what fits in the rest of the row and returns that count, so a caller with more
// text must call again with the remainder.
size_t TextScreen::write_glyphs(const uint8_t* bytes, size_t n) {
  if (n == 0) return 0;
  if (on_write && (wrap_pending_ || !on_write_glyphs)) {
    // A front end follows the text byte by byte, and the glyph that takes
    // a pending wrap on its own.
    write_byte(bytes[0]);
    return 1;
  }
  if (wrap_pending_) {
    col_ = left_;
    line_feed();
  }
  // With right_ at 80 and col_ at 78 the room is 3: five glyphs give k = 3, the cursor rests on
  // column 80 with a wrap pending, and 3 is returned.
  const size_t room = static_cast<size_t>(right_ - col_) + 1;
  const size_t k = n < room ? n : room;
  if (on_write) on_write_glyphs(bytes, k);
  put_glyphs(row_cells(row_) + col_ - 1, bytes, k, attr_);
  if (k == room) {
    col_ = right_;
    wrap_pending_ = true;
  } else {
    col_ += static_cast<int>(k);
  }
  ++generation_;
  return k;
}

void TextScreen::clear_window() {
  if (on_clear) on_clear();
  for (int r = top_; r <= bottom_; ++r) fill_cells(row_cells(r) + left_ - 1, row_cells(r) + right_, Cell{' ', attr_});
  col_ = left_;
  row_ = top_;
  wrap_pending_ = false;
  ++generation_;
}

// Clears from the cursor's own cell to the window's right edge; the cursor and a pending wrap stay
// as they are.
void TextScreen::clear_to_eol() {
  fill_cells(row_cells(row_) + col_ - 1, row_cells(row_) + right_, Cell{' ', attr_});
  ++generation_;
}

void TextScreen::bell(int hz, int ms) {
  ++bells_;
  if (on_bell) on_bell(hz, ms);
}

}  // namespace zolt
