// libFuzzer target for the local ANSI emulator. The first four bytes pick a
// window (so edges other than the screen's are reached too); the rest is fed
// byte by byte. After every byte the cursor must be inside the window, and
// at the end no cell outside the window may have changed. A cursor position
// report goes to a port that accepts a few bytes and then fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "door/ansi_emulator.h"
#include "platform/text_screen.h"

using namespace zolt;

namespace {

bool inside(const TextScreen& s) {
  return s.cursor_col() >= s.win_left() && s.cursor_col() <= s.win_right() && s.cursor_row() >= s.win_top() &&
         s.cursor_row() <= s.win_bottom();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TextScreen screen;
  screen.set_window(1, 1, kScreenCols, kScreenRows);
  screen.set_text_attr(7);
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) screen.put(c, r, Cell{'#', 0x1E});
  screen.on_bell = nullptr;

  emulator_attach(screen);
  emulator_reset();
  static int port_budget;
  port_budget = size > 4 ? data[4] % 16 : 8;
  emulator_hooks() = {};
  emulator_hooks().port_open = [] { return true; };
  emulator_hooks().report_byte = [](uint8_t) { return port_budget-- > 0; };

  size_t at = 0;
  if (size >= 4) {
    int left = 1 + data[0] % kScreenCols, top = 1 + data[1] % kScreenRows;
    int right = left + data[2] % (kScreenCols - left + 1), bottom = top + data[3] % (kScreenRows - top + 1);
    screen.set_window(left, top, right, bottom);
    at = 4;
  }
  const auto before = screen.cells();
  for (; at < size; ++at) {
    emulator_put(data[at]);
    if (!inside(screen)) abort();
  }
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) {
      bool in = c >= screen.win_left() && c <= screen.win_right() && r >= screen.win_top() && r <= screen.win_bottom();
      if (!in && !(screen.at(c, r) == before[(r - 1) * kScreenCols + c - 1])) abort();
    }
  return 0;
}
