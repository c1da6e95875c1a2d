#include "hostlink/door_opening.h"

#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/port_opening.h"
#include "door/switches.h"
#include "door/sysop_notice.h"
#include "hostlink/drop_file.h"
#include "hostlink/missing_drop_file.h"
#include "hostlink/player_record.h"
#include "platform/system.h"
#include "serial/device_codes.h"
#include "util/exit_chain.h"
#include "util/shared_utilities.h"

namespace zolt {

void host_exit_handler() {
  if (player_write_back_marked()) write_player_record();
  if (host_link_state().drop_file_read) write_host_drop_file();
}

namespace {

// Nothing of the hub is written where the system keeps its own files: a log
// named there is not written, and the run stops with its run-time error.
void refuse_log_in_system_directory() {
  const std::string log = door_state().log_file;
  const size_t cut = log.find_last_of('\\');
  if (log.empty() || cut == std::string::npos) return;
  set_log_file("");
  refuse_system_directory(log.substr(0, cut + 1), "keep the log in", "name another with /L");
  set_log_file(log);
}

}  // namespace

void open_door(System& system) {
  DoorState& d = door_state();
  d.drop_file_hook = [&system] {
    explain_missing_drop_file(*system.fs);
    return read_host_drop_file(*system.fs);
  };
  push_exit_handler("host link", host_exit_handler);
  d.comport = 0;
  set_local(false);
  d.device_kind = kDeviceFossil;
  // A mistake in the switches or the node file does not stop the run; the
  // sysop learns of it before the line is opened.
  const std::vector<std::string> mistakes = read_switches(system.process.args);
  refuse_log_in_system_directory();
  for (const std::string& mistake : mistakes) tell_sysop(mistake);
  open_door_port();
  limit_time_left_to_host_timer();
}

}  // namespace zolt
