#include "door/local_screen.h"

#include "door/ansi_emulator.h"
#include "serial/port_ops.h"

namespace zolt {

void attach_local_screen(TextScreen& screen) {
  emulator_attach(screen);
  emulator_hooks() = {};
  emulator_hooks().port_open = [] { return port_is_open(); };
  emulator_hooks().report_byte = [](uint8_t b) {
    port_put_char(b);
    return port_status() == 0;
  };
}

}  // namespace zolt
