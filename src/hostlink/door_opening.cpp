#include "hostlink/door_opening.h"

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

namespace zolt {

void host_exit_handler() {
  if (player_write_back_marked()) write_player_record();
  if (host_link_state().drop_file_read) write_host_drop_file();
}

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
  for (const std::string& mistake : read_switches(system.process.args)) tell_sysop(mistake);
  open_door_port();
  limit_time_left_to_host_timer();
}

}  // namespace zolt
