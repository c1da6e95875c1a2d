/*
 * Copies the sysop's screen with its cursor, colours and border into a keyed list, and paints it
 * back on request. With a caller on, restoring first sends the cells through the normal output
 * path, then sets the local screen directly. The exit handler restores key 0.
 */
#include "door/screen_snapshots.h"

#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/door_state.h"
#include "platform/system.h"
#include "serial/port_ops.h"
#include "util/console_services.h"

namespace zolt {

void save_screen(SavedScreens& list, uint8_t key) {
  TextScreen& s = *door_system().screen;
  ScreenSnapshot snap;
  snap.key = key;
  snap.cells = s.cells();
  snap.cursor_col = s.where_x();
  snap.cursor_row = s.where_y();
  // The foreground keeps the blink bit (bit 7) beside its four colour bits: attribute 0x9E gives
  // foreground 0x8E and background 1.
  snap.foreground = s.text_attr() & 0x8F;
  snap.background = (s.text_attr() >> 4) & 0x07;
  snap.cursor_shape = read_cursor_shape();
  snap.cursor_shown = console_services().cursor_shown;
  snap.border = read_border_colour();
  // A key has one snapshot at most: saving it again overwrites the old one where it stands in the
  // list.
  for (ScreenSnapshot& existing : list) {
    if (existing.key == key) {
      existing = snap;
      return;
    }
  }
  list.push_front(snap);
}

void restore_screen(SavedScreens& list, uint8_t key) {
  const ScreenSnapshot* found = nullptr;
  for (const ScreenSnapshot& snap : list) {
    if (snap.key == key) {
      found = &snap;
      break;
    }
  }
  if (!found) return;
  // A copy, so that a change to the list during the repaint cannot take the cells away.
  const ScreenSnapshot snap = *found;
  TextScreen& s = *door_system().screen;
  const int rows = door_state().screen_rows;

  if (!is_local()) {
    s.set_window(1, 1, kScreenCols, rows);
    show_cursor(false);
    goto_xy(1, 1);
    for (int row = 1; row <= 24; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) {
        const Cell& c = snap.cells[static_cast<size_t>(row - 1) * kScreenCols + static_cast<size_t>(col - 1)];
        set_colours(static_cast<uint8_t>((c.attr >> 4) & 0x0F), static_cast<uint8_t>(c.attr & 0x0F));
        send_char(static_cast<char>(c.ch));
      }
      if (row < 24) goto_xy(1, row + 1);
    }
  }
  s.set_cells(snap.cells);
  // The last row stays outside the window: 25 rows give a window of 24.
  s.set_window(1, 1, kScreenCols, rows > 1 ? rows - 1 : 1);
  refresh_status_line();
  write_border_colour(snap.border);
  write_cursor_shape(snap.cursor_shape);
  show_cursor(snap.cursor_shown);
  set_colours(snap.background, snap.foreground);
  goto_xy(snap.cursor_col, snap.cursor_row);
}

void door_exit_handler() {
  DoorState& d = door_state();
  set_active(false);
  if (!is_local() && d.port_open) {
    port_flush_output();
    port_restore_state(d.port_state);
  }
  restore_screen(d.saved_screens, 0);
}

}  // namespace zolt
