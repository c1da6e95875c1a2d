// A reference terminal for the local ANSI emulator: libvterm at 80 x 25 with
// bold shown as high-bright, fed the same bytes as the caller's terminal
// gets, and a cell-by-cell comparison with the local TextScreen that names
// the first difference.
//
// The caller's terminal draws bytes with the PC's code page 437 font; libvterm
// speaks Unicode, so bytes from 0x80 up are passed to it as the UTF-8 form of
// their CP437 glyph. Bytes below 0x80 go through unchanged.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/cp437.h"
#include "platform/text_screen.h"

namespace zolt::testing {

// One cell as the caller sees it, in PC colour numbers (0 black, 1 blue,
// ... 7 light grey, 8-15 bright).
struct SeenCell {
  char32_t ch = U' ';
  int fg = 7;
  int bg = 0;
  bool blink = false;
};

// ANSI colour index order (red = 1, blue = 4) and the PC's (blue = 1,
// red = 4) are each other's permutation.
inline int ansi_pc_swap(int c) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[c & 7] | (c & 8);
}

class VtermScreen {
 public:
  // A terminal of `rows` rows (24 for a VT100-sized caller, 25 for a PC's).
  explicit VtermScreen(int rows = kScreenRows) : rows_(rows) {
    vt_ = vterm_new(rows, kScreenCols);
    vterm_set_utf8(vt_, 1);
    state_ = vterm_obtain_state(vt_);
    vterm_state_set_bold_highbright(state_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermScreen() { vterm_free(vt_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
      auto b = static_cast<uint8_t>(c);
      if (b < 0x80)
        out += c;
      else
        out += utf8_encode(cp437_to_unicode(b));
    }
    vterm_input_write(vt_, out.data(), out.size());
  }

  // Absolute 1-based coordinates.
  SeenCell cell(int col, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    SeenCell s;
    s.ch = c.chars[0] == 0 || c.chars[0] == 0xA0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    s.fg = colour(c.fg, 7);
    s.bg = colour(c.bg, 0);
    // libvterm brightens palette colours only; a high-bright terminal shows
    // the default foreground bright as well.
    if (c.attrs.bold && VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) s.fg = 15;
    if (c.attrs.reverse) std::swap(s.fg, s.bg);
    s.blink = c.attrs.blink != 0;
    return s;
  }

  // Row `row` (1-based) as text, trailing blanks dropped; characters
  // outside ASCII as '?'.
  std::string row_text(int row) const {
    std::string s;
    for (int col = 1; col <= kScreenCols; ++col) {
      char32_t ch = cell(col, row).ch;
      s += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Row `row` as UTF-8, trailing blanks dropped.
  std::string row_utf8(int row) const {
    std::string s;
    for (int col = 1; col <= kScreenCols; ++col) s += utf8_encode(cell(col, row).ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string utf8_text() const {
    std::string s;
    for (int row = 1; row <= rows_; ++row) s += row_utf8(row) + "\n";
    return s;
  }
  // Every row, joined by newlines.
  std::string text() const {
    std::string s;
    for (int row = 1; row <= rows_; ++row) s += row_text(row) + "\n";
    return s;
  }
  int rows() const { return rows_; }

  int cursor_col() const { return cursor().col + 1; }
  int cursor_row() const { return cursor().row + 1; }

 private:
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(state_, &p);
    return p;
  }
  static int colour(const VTermColor& c, int fallback) {
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return fallback;
    return ansi_pc_swap(c.indexed.idx);
  }

  int rows_;
  VTerm* vt_ = nullptr;
  VTermState* state_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// The local cell as the caller would see it.
inline SeenCell seen(const Cell& c) {
  return SeenCell{cp437_is_blank(c.ch) ? U' ' : cp437_to_unicode(c.ch), c.attr & 0x0F, (c.attr >> 4) & 7,
                  (c.attr & 0x80) != 0};
}

inline std::string describe(const SeenCell& c) {
  std::ostringstream o;
  o << "U+" << std::hex << std::uppercase << static_cast<uint32_t>(c.ch) << std::dec;
  if (c.ch >= 0x20 && c.ch < 0x7F) o << " '" << static_cast<char>(c.ch) << "'";
  o << " fg " << c.fg << " bg " << c.bg << (c.blink ? " blink" : "");
  return o.str();
}

// Empty when both screens show the same in rows 1 to `last_row`, otherwise
// the first differing cell (row by row) or the cursor. A blank cell shows
// only its background, so a blank's foreground and blink are not compared.
inline std::string first_difference(const TextScreen& local, const VtermScreen& caller, int last_row = kScreenRows) {
  for (int row = 1; row <= last_row; ++row)
    for (int col = 1; col <= kScreenCols; ++col) {
      SeenCell a = seen(local.at(col, row));
      SeenCell b = caller.cell(col, row);
      bool same = a.ch == b.ch && a.bg == b.bg && (a.ch == U' ' || (a.fg == b.fg && a.blink == b.blink));
      if (!same) {
        std::ostringstream o;
        o << "column " << col << ", row " << row << ": local " << describe(a) << ", vterm " << describe(b);
        return o.str();
      }
    }
  if (local.cursor_col() != caller.cursor_col() || local.cursor_row() != caller.cursor_row()) {
    std::ostringstream o;
    o << "cursor: local column " << local.cursor_col() << ", row " << local.cursor_row() << "; vterm column "
      << caller.cursor_col() << ", row " << caller.cursor_row();
    return o.str();
  }
  return "";
}

}  // namespace zolt::testing
