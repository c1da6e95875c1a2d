// The sysop's 80 x 25 text screen as a cell buffer, with the text-mode
// console primitives the door draws through: a window, a cursor relative to
// it, the current text attribute, wrapping and scrolling at the window's
// edges, cursor shape and visibility, border colour and bell.
//
// Wrapping is deferred as on a VT-class terminal: a glyph written in the
// window's last column leaves the cursor there with a wrap pending, and the
// next glyph starts the next line. The caller's terminal behaves the same
// way, so a line of exactly 80 characters followed by CR LF looks alike on
// both screens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zolt {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;
inline constexpr size_t kScreenCells = size_t{kScreenCols} * kScreenRows;
inline constexpr uint16_t kDefaultCursorShape = 0x0607;
inline constexpr uint16_t kHiddenCursorShape = 0xFFFF;

class TextScreen {
 public:
  TextScreen();

  using Cells = std::array<Cell, kScreenCells>;

  // Cells, absolute 1-based coordinates. A row's cells lie in one piece.
  const Cell& at(int col, int row) const {
    return cells_[row_start_[static_cast<size_t>(row - 1)] + static_cast<size_t>(col - 1)];
  }
  void put(int col, int row, Cell c);  // direct write, no cursor change
  // All cells, row after row; valid until the screen changes.
  const Cells& cells() const;
  void set_cells(const Cells& cells);

  // Window, absolute 1-based and inclusive; setting it homes the cursor.
  void set_window(int left, int top, int right, int bottom);
  int win_left() const { return left_; }
  int win_top() const { return top_; }
  int win_right() const { return right_; }
  int win_bottom() const { return bottom_; }

  // Cursor relative to the window, 1-based. A position outside the window is
  // ignored, as the text-mode console does.
  void goto_xy(int x, int y);
  int where_x() const { return col_ - left_ + 1; }
  int where_y() const { return row_ - top_ + 1; }
  int cursor_col() const { return col_; }  // absolute
  int cursor_row() const { return row_; }  // absolute
  void set_cursor_abs(int col, int row);

  // The cursor with its pending wrap, for drawing elsewhere (the status line)
  // and coming back exactly: a line that filled its last column still wraps
  // at the next glyph.
  struct CursorState {
    int col, row;
    bool wrap_pending;
  };
  CursorState cursor_state() const { return CursorState{col_, row_, wrap_pending_}; }
  void restore_cursor_state(CursorState c);

  uint8_t text_attr() const { return attr_; }
  void set_text_attr(uint8_t a) { attr_ = a; }

  // Writes one byte: CR, LF and BS move the cursor, BEL rings, any other
  // byte shows its glyph in the text attribute.
  void write_byte(uint8_t b);
  // Writes glyphs (bytes that write_byte shows, none of CR, LF, BS, BEL)
  // as write_byte would one by one, up to the end of the cursor's row in
  // the window: a pending wrap is taken first, the last column leaves one
  // pending. Returns how many it wrote (at least one unless `n` is 0).
  size_t write_glyphs(const uint8_t* bytes, size_t n);
  bool wrap_pending() const { return wrap_pending_; }
  // How many glyphs write_glyphs would write at most now.
  int glyph_room() const { return wrap_pending_ ? right_ - left_ + 1 : right_ - col_ + 1; }
  void clear_window();      // spaces in the text attribute, cursor home
  void clear_to_eol();      // cursor to the window's right edge; cursor stays
  void line_feed();         // down one row, scrolling the window at its bottom
  void scroll_window_up();  // new bottom row in the text attribute

  uint16_t cursor_shape() const { return cursor_shape_; }
  void set_cursor_shape(uint16_t s) {
    cursor_shape_ = s;
    ++generation_;
  }
  bool cursor_visible() const { return cursor_shape_ != kHiddenCursorShape && (cursor_shape_ & 0x2000) == 0; }
  uint8_t border() const { return border_; }
  void set_border(uint8_t c) {
    border_ = c;
    ++generation_;
  }

  // Told before write_byte acts on a byte, and before clear_window: what a
  // headless front end needs to follow the screen's text as a stream.
  // Direct cell writes (put, the status line) do not pass here.
  std::function<void(uint8_t)> on_write;
  std::function<void()> on_clear;
  // With on_write set: told before write_glyphs writes glyphs that stay on
  // the cursor's row (no wrap pending), once for all of them instead of
  // on_write for each. Without it, write_glyphs goes byte by byte.
  std::function<void(const uint8_t*, size_t)> on_write_glyphs;

  // The bell: the front end sounds it; a count is kept for tests.
  std::function<void(int hz, int ms)> on_bell;
  void bell(int hz, int ms);
  int bells() const { return bells_; }

  // Changes whenever anything visible changes; front ends redraw on a change.
  uint64_t generation() const { return generation_; }

 private:
  Cell* row_cells(int row) { return &cells_[row_start_[static_cast<size_t>(row - 1)]]; }

  // The rows' cells in any order: scrolling a full-width window moves rows
  // by moving where they start, not their cells.
  Cells cells_;
  std::array<uint16_t, kScreenRows> row_start_;
  mutable Cells in_order_;  // what cells() hands out
  int left_ = 1, top_ = 1, right_ = kScreenCols, bottom_ = kScreenRows;
  int col_ = 1, row_ = 1;
  bool wrap_pending_ = false;
  uint8_t attr_ = 7;
  uint16_t cursor_shape_ = kDefaultCursorShape;
  uint8_t border_ = 0;
  int bells_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace zolt
