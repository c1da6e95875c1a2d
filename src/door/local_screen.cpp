/*
 * Wires the ANSI emulator to a screen, the port's open check and the held cursor reports.
 */
#include "door/local_screen.h"

#include "door/ansi_emulator.h"
#include "door/control_output.h"
#include "serial/port_ops.h"

namespace zolt {

void attach_local_screen(TextScreen& screen) {
  emulator_attach(screen);
  // Drops any hook set earlier that is not replaced below.
  emulator_hooks() = {};
  emulator_hooks().port_open = [] { return port_is_open(); };
  emulator_hooks().report_byte = [](uint8_t b) {
    hold_cursor_report(b);
    return true;
  };
}

}  // namespace zolt
