#include "door/sysop_notice.h"

#include "door/door_state.h"
#include "platform/system_log.h"
#include "util/local_console.h"
#include "util/program_end.h"

namespace zolt {

namespace {

// The line in the door's log, else in the system's log; a log that cannot
// take it ends the run (as it would anywhere) when `end_on_failure`.
void log_or_system_log(std::string_view line, bool end_on_failure) {
  if (!logging_on()) {
    write_system_log_line(line);
    return;
  }
  try {
    log_event(line);
  } catch (const ProgramEnd&) {
    write_system_log_line(line);
    if (end_on_failure) throw;
  }
}

}  // namespace

void tell_sysop(std::string_view line) {
  local_error_line(line);
  log_or_system_log(line, true);
}

void note_for_sysop(std::string_view line) { log_or_system_log(line, false); }

}  // namespace zolt
