/*
 * Sends sysop lines to the screen and the front end, whichever are present, and error lines to
 * standard error too; with no System set, the first two are skipped.
 */
#include "util/local_console.h"

#include "platform/stderr.h"
#include "util/shared_utilities.h"

namespace zolt {

void local_stdout_line(std::string_view line) {
  if (!util_system_set()) return;
  System& h = util_system();
  if (h.screen) {
    for (char c : line) h.screen->write_byte(static_cast<uint8_t>(c));
    h.screen->write_byte('\r');
    h.screen->write_byte('\n');
  }
  if (h.front) h.front->stdout_line(line);
}

bool local_error_line(std::string_view line) {
  local_stdout_line(line);
  // Runs even before a System is set, so an early error still has an outlet.
  return write_standard_error_line(line);
}

void show_local_screen() {
  if (!util_system_set()) return;
  System& h = util_system();
  if (h.front && h.screen) h.front->present(*h.screen, true);
}

}  // namespace zolt
