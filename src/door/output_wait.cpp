/*
 * Sends the caller's waiting bytes and redraws the local screen before a pause begins.
 */
#include "door/output_wait.h"

#include <algorithm>

#include "door/door_state.h"
#include "platform/system.h"
#include "serial/port_ops.h"

namespace zolt {

void send_waiting_output() {
  if (!is_local() && port_is_open()) port_send_waiting();
}

void pause_with_output_sent(int ms) {
  send_waiting_output();
  System& system = door_system();
  if (system.front && system.screen) system.front->present(*system.screen, true);
  // A negative `ms` is taken as 0.
  system.clock->wait(std::max(ms, 0), {});
}

}  // namespace zolt
