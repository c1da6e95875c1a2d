#include "door/call_guards.h"

#include "door/door_state.h"
#include "door/prompts.h"
#include "serial/port_ops.h"
#include "util/tick_timer.h"

namespace zolt {

void check_time_limit() {
  if (is_active() && timer_expired(door_state().time_left_timer)) fatal_exit("(*** Time limit exceeded ***)", 3);
}

void check_carrier() {
  if (!is_local() && !port_carrier()) fatal_exit("Carrier Dropped, returning to BBS.", 5);
}

void refresh_status_line() {
  // The status line exists only while a door is active; drawing it comes
  // with the door's opening. Until then this costs one test per byte.
  if (!is_active() || !door_state().status_line_on) return;
}

void sysop_key() {
  if (!is_active()) return;  // the scan code stays and is the next key
  if (!key_waiting()) return;
  uint8_t scan_code = static_cast<uint8_t>(get_key());
  DoorState& d = door_state();
  if (scan_code >= 59 && scan_code <= 64) {
    set_status_page(static_cast<uint8_t>(scan_code - 58));
  } else if (scan_code == 65) {
    set_time_left_seconds(seconds_left() + 60);
  } else if (scan_code == 66) {
    set_time_left_seconds(seconds_left() - 60);
  } else if (scan_code == 67) {
    // F9 opens the sysop chat, which comes with the sysop screens.
  } else if (scan_code == 68) {
    fatal_exit("**** Kicked off by Sysop ****!", 1);
  } else {
    queue_pending_key(0);
    queue_pending_key(static_cast<char>(scan_code));
    return;
  }
  d.key_source = KeySource::None;
}

}  // namespace zolt
