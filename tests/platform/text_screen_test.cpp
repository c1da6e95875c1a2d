// The text screen's scrolling against a plain model of a screen whose rows
// are moved cell by cell: after many writes, line feeds and scrolls in a
// window, every cell, the cursor and the in-order cell array agree.
#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "support/case_name.h"

namespace zolt {
namespace {

// Rows and columns 1-based; scrolling copies every cell of the window up.
struct ModelScreen {
  std::array<std::array<Cell, kScreenCols + 1>, kScreenRows + 1> cell{};
  int left = 1, top = 1, right = kScreenCols, bottom = kScreenRows;
  int col = 1, row = 1;
  bool wrap = false;
  uint8_t attr = 7;

  Cell& cell_at(int r, int c) { return cell[static_cast<size_t>(r)][static_cast<size_t>(c)]; }
  void scroll() {
    for (int r = top; r < bottom; ++r)
      for (int c = left; c <= right; ++c) cell_at(r, c) = cell_at(r + 1, c);
    for (int c = left; c <= right; ++c) cell_at(bottom, c) = Cell{' ', attr};
  }
  void line_feed() {
    wrap = false;
    if (row < bottom)
      ++row;
    else
      scroll();
  }
  void write(uint8_t b) {
    if (b == '\r') {
      col = left;
      wrap = false;
      return;
    }
    if (b == '\n') return line_feed();
    if (wrap) {
      col = left;
      line_feed();
    }
    cell_at(row, col) = Cell{b, attr};
    if (col < right)
      ++col;
    else
      wrap = true;
  }
};

struct ScrollCase {
  std::string name;
  int left, top, right, bottom;
  unsigned seed;
};

class ScreenScrolling : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScreenScrolling, MatchesCellByCellScrolling) {
  const ScrollCase& k = GetParam();
  TextScreen screen;
  ModelScreen model;
  // A screen full of distinct cells, so that a row moved wrongly shows.
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) {
      const Cell cell{static_cast<uint8_t>('A' + (r * 7 + c) % 26), static_cast<uint8_t>(r)};
      screen.put(c, r, cell);
      model.cell_at(r, c) = cell;
    }
  screen.set_window(k.left, k.top, k.right, k.bottom);
  model.left = k.left, model.top = k.top, model.right = k.right, model.bottom = k.bottom;
  model.col = k.left, model.row = k.top;

  std::mt19937 rng(k.seed);
  for (int step = 0; step < 3000; ++step) {
    const auto pick = static_cast<unsigned>(rng() % 10);
    const uint8_t attr = static_cast<uint8_t>(rng() % 256);
    screen.set_text_attr(attr);
    model.attr = attr;
    if (pick < 3) {
      screen.write_byte('\n');
      model.write('\n');
    } else if (pick == 3) {
      screen.write_byte('\r');
      model.write('\r');
    } else if (pick == 4) {
      screen.scroll_window_up();
      model.scroll();
    } else {
      const uint8_t glyphs[3] = {static_cast<uint8_t>('a' + step % 26), '.', static_cast<uint8_t>(0xB0 + pick)};
      for (size_t done = 0; done < 3;) done += screen.write_glyphs(glyphs + done, 3 - done);
      for (uint8_t g : glyphs) model.write(g);
    }
  }
  EXPECT_EQ(screen.cursor_col(), model.col);
  EXPECT_EQ(screen.cursor_row(), model.row);
  EXPECT_EQ(screen.wrap_pending(), model.wrap);
  const TextScreen::Cells& in_order = screen.cells();
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) {
      ASSERT_EQ(screen.at(c, r), model.cell_at(r, c)) << "column " << c << ", row " << r;
      ASSERT_EQ(in_order[static_cast<size_t>((r - 1) * kScreenCols + c - 1)], model.cell_at(r, c))
          << "column " << c << ", row " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, ScreenScrolling,
                         ::testing::Values(ScrollCase{"whole_screen", 1, 1, 80, 25, 1},
                                           ScrollCase{"above_the_status_line", 1, 1, 80, 24, 2},
                                           ScrollCase{"full_width_band", 1, 6, 80, 17, 3},
                                           ScrollCase{"one_full_row", 1, 9, 80, 9, 4},
                                           ScrollCase{"narrow_box", 21, 4, 60, 20, 5}),
                         testing::CaseName());

// A screen put back from its cells after scrolling reads the same, and
// scrolls on from there as a fresh one would.
TEST(ScreenCells, SetCellsAfterScrollingRestoresTheRows) {
  TextScreen screen;
  for (int r = 1; r <= kScreenRows; ++r) screen.put(1, r, Cell{static_cast<uint8_t>('a' + r), 7});
  screen.set_window(1, 1, 80, 24);
  for (int i = 0; i < 30; ++i) screen.scroll_window_up();
  const TextScreen::Cells saved = screen.cells();
  TextScreen fresh;
  fresh.set_cells(saved);
  screen.set_cells(saved);
  EXPECT_EQ(screen.cells(), fresh.cells());
  screen.set_window(1, 1, 80, 24);
  fresh.set_window(1, 1, 80, 24);
  screen.scroll_window_up();
  fresh.scroll_window_up();
  EXPECT_EQ(screen.cells(), fresh.cells());
  EXPECT_EQ(screen.at(1, kScreenRows), (Cell{'z', 7}));
}

}  // namespace
}  // namespace zolt
