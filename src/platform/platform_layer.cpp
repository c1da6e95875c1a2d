/*
 * Resets process-wide state through each module's own function; forgetting the stop signal also
 * drains the wake pipe.
 */
#include "platform/platform_layer.h"

#include "platform/line/line_signals.h"
#include "platform/stderr.h"
#include "platform/stop_signals.h"
#include "platform/system_log.h"

namespace zolt {

void reset_platform_layer() {
  reset_standard_error();
  forget_stop_signal();
  forget_hangup_signal();
  reset_system_log_sink();
}

}  // namespace zolt
