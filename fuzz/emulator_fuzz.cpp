// libFuzzer target for the local ANSI emulator. The first four bytes pick a
// window (so edges other than the screen's are reached too); the rest is fed
// byte by byte. After every byte the cursor must be inside the window, and
// at the end no cell outside the window may have changed. A cursor position
// report goes to a port that accepts a few bytes and then fails. The same
// bytes fed again in pieces (emulator_put_bytes, the fifth byte picking the
// piece size) must leave the same screen and send the same report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/ansi_emulator.h"
#include "platform/text_screen.h"

using namespace zolt;

namespace {

bool inside(const TextScreen& s) {
  return s.cursor_col() >= s.win_left() && s.cursor_col() <= s.win_right() && s.cursor_row() >= s.win_top() &&
         s.cursor_row() <= s.win_bottom();
}

struct Drawn {
  TextScreen::Cells cells;
  int col = 0, row = 0;
  bool wrap = false;
  uint8_t attr = 0;
  std::string report;
  bool operator==(const Drawn&) const = default;
};

// The input on `screen` from the fuzzer's starting state, byte by byte
// (`piece` 0, with the window check after each byte) or in pieces.
Drawn draw(TextScreen& screen, const uint8_t* data, size_t size, size_t piece) {
  screen.set_window(1, 1, kScreenCols, kScreenRows);
  screen.set_text_attr(7);
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) screen.put(c, r, Cell{'#', 0x1E});
  screen.on_bell = nullptr;

  emulator_attach(screen);
  emulator_reset();
  static int port_budget;
  static std::string* report;
  Drawn d;
  report = &d.report;
  port_budget = size > 4 ? data[4] % 16 : 8;
  emulator_hooks() = {};
  emulator_hooks().port_open = [] { return true; };
  emulator_hooks().report_byte = [](uint8_t b) {
    *report += static_cast<char>(b);
    return port_budget-- > 0;
  };

  size_t at = 0;
  if (size >= 4) {
    int left = 1 + data[0] % kScreenCols, top = 1 + data[1] % kScreenRows;
    int right = left + data[2] % (kScreenCols - left + 1), bottom = top + data[3] % (kScreenRows - top + 1);
    screen.set_window(left, top, right, bottom);
    at = 4;
  }
  const auto before = screen.cells();
  if (piece == 0) {
    for (; at < size; ++at) {
      emulator_put(data[at]);
      if (!inside(screen)) abort();
    }
  } else {
    for (; at < size; at += piece) emulator_put_bytes(data + at, std::min(piece, size - at));
  }
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) {
      bool in = c >= screen.win_left() && c <= screen.win_right() && r >= screen.win_top() && r <= screen.win_bottom();
      if (!in && !(screen.at(c, r) == before[(r - 1) * kScreenCols + c - 1])) abort();
    }
  d.cells = screen.cells();
  d.col = screen.cursor_col();
  d.row = screen.cursor_row();
  d.wrap = screen.wrap_pending();
  d.attr = screen.text_attr();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TextScreen screen;
  const Drawn one_by_one = draw(screen, data, size, 0);
  const size_t piece = size > 5 ? 1 + data[5] % 64 : 3;
  if (!(draw(screen, data, size, piece) == one_by_one)) abort();
  return 0;
}
