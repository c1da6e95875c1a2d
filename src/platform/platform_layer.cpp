/*
 * Clears the process-wide state by calling the reset of each owner in turn.
 */
#include "platform/platform_layer.h"

#include "platform/line/line_signals.h"
#include "platform/stderr.h"
#include "platform/stop_signals.h"

namespace zolt {

void reset_platform_layer() {
  reset_standard_error();
  forget_stop_signal();
  forget_hangup_signal();
}

}  // namespace zolt
