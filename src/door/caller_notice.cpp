#include "door/caller_notice.h"

#include <cstdint>
#include <span>
#include <string>

#include "door/door_state.h"
#include "serial/port_ops.h"

namespace zolt {

void tell_caller_door_failed() {
  if (!is_active() || is_local() || !door_state().port_open || !port_is_open()) return;
  // Straight to the port: the output path's guards could end the run again
  // on the way.
  const std::string text = "\r\n\r\n" + std::string(kDoorFailedNotice) + "\r\n";
  port_send_run(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace zolt
