#include "platform/text_screen.h"

#include <algorithm>

namespace zolt {

TextScreen::TextScreen() { cells_.fill(Cell{}); }

void TextScreen::put(int col, int row, Cell c) {
  if (col < 1 || col > kScreenCols || row < 1 || row > kScreenRows) return;
  cells_[(row - 1) * kScreenCols + (col - 1)] = c;
  ++generation_;
}

void TextScreen::set_cells(const std::array<Cell, kScreenCols * kScreenRows>& cells) {
  cells_ = cells;
  ++generation_;
}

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
    // Full-width rows are contiguous: one move.
    std::copy(cells_.begin() + top_ * kScreenCols, cells_.begin() + bottom_ * kScreenCols,
              cells_.begin() + (top_ - 1) * kScreenCols);
  } else {
    for (int r = top_; r < bottom_; ++r)
      for (int c = left_; c <= right_; ++c) cells_[(r - 1) * kScreenCols + c - 1] = cells_[r * kScreenCols + c - 1];
  }
  for (int c = left_; c <= right_; ++c) cells_[(bottom_ - 1) * kScreenCols + c - 1] = Cell{' ', attr_};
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
  if (wrap_pending_) {
    col_ = left_;
    line_feed();
  }
  cells_[(row_ - 1) * kScreenCols + col_ - 1] = Cell{b, attr_};
  if (col_ < right_)
    ++col_;
  else
    wrap_pending_ = true;
  ++generation_;
}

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
  const size_t room = static_cast<size_t>(right_ - col_ + 1);
  const size_t k = n < room ? n : room;
  if (on_write) on_write_glyphs(bytes, k);
  Cell* cell = &cells_[(row_ - 1) * kScreenCols + col_ - 1];
  for (size_t i = 0; i < k; ++i) cell[i] = Cell{bytes[i], attr_};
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
  for (int r = top_; r <= bottom_; ++r)
    for (int c = left_; c <= right_; ++c) cells_[(r - 1) * kScreenCols + c - 1] = Cell{' ', attr_};
  col_ = left_;
  row_ = top_;
  wrap_pending_ = false;
  ++generation_;
}

void TextScreen::clear_to_eol() {
  for (int c = col_; c <= right_; ++c) cells_[(row_ - 1) * kScreenCols + c - 1] = Cell{' ', attr_};
  ++generation_;
}

void TextScreen::bell(int hz, int ms) {
  ++bells_;
  if (on_bell) on_bell(hz, ms);
}

}  // namespace zolt
