#include "door/sysop_notice.h"

#include "door/door_state.h"
#include "platform/system_log.h"
#include "util/local_console.h"
#include "util/program_end.h"

namespace zolt {

void tell_sysop(std::string_view line) {
  local_error_line(line);
  if (!logging_on()) {
    write_system_log_line(line);
    return;
  }
  try {
    log_event(line);
  } catch (const ProgramEnd&) {
    write_system_log_line(line);
    throw;
  }
}

}  // namespace zolt
