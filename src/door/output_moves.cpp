// Cursor moves and clears: ANSI on both sides, subject to the output
// target.
#include "door/output_parts.h"

#include <algorithm>

#include "door/control_output.h"
#include "door/door_state.h"

namespace zolt {

using namespace output;

int current_column() { return screen().where_x(); }
int current_row() { return screen().where_y(); }

void clear_screen() {
  if (!is_active()) screen().set_window(1, 1, kScreenCols, door_state().screen_rows);
  send_raw("\x1b[2J");
}

void goto_xy(int column, int row) {
  Sequence s;
  s.add_csi('H', row, column);
  send_sequences(s);
}

void goto_column(int column) {
  if (column <= 1) return send_raw("\r");
  Sequence s;
  s.add_csi('C', (column > kScreenCols ? kScreenCols : column) - 1);
  // The move right counts from column 1, so both go in one step.
  char both[sizeof s.bytes + 1] = {'\r'};
  std::copy_n(s.bytes, s.len, both + 1);
  send_raw({both, s.len + 1});
}

void clear_to_eol() {
  Sequence s;
  s.add_csi('K', 0);
  send_sequences(s);
}

void clear_rows(int column, int first_row, int last_row) {
  if (last_row < first_row) return;
  int x = current_column();
  int y = current_row();
  for (int row = first_row; row <= last_row; ++row) {
    goto_xy(column, row);
    clear_to_eol();
  }
  goto_xy(x, y);
}

void center_cursor(int column, std::string_view text) {
  int len = static_cast<int>(strip_codes(text).size());
  int c = column - len / 2;
  if (c > 0) goto_xy(c, current_row());
}

}  // namespace zolt
