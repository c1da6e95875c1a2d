/*
 * Sends the caller's queued output ahead of a timed pause, and hands the serial layer callbacks
 * for its waits on the line. Both sides share one counter: send_waiting_output raises it for its
 * own wait. While it is raised, or the door is inactive, the callbacks give no handle and no
 * deadline and run no guard.
 */
#include "door/output_wait.h"

#include <algorithm>
#include <climits>

#include "door/call_guards.h"
#include "door/door_layer.h"
#include "door/door_state.h"
#include "door/local_keys.h"
#include "platform/system.h"
#include "serial/port_ops.h"
#include "serial/serial_layer.h"

namespace zolt {

namespace {

int& unwatched_waits() { return door_layer().unwatched_waits; }

bool watched() { return unwatched_waits() == 0 && is_active(); }

}  // namespace

void send_waiting_output() {
  if (is_local() || !port_is_open()) return;
  // Counts down in its destructor, so an exception out of the wait cannot leave the watch switched
  // off.
  struct Unwatched {
    Unwatched() { ++unwatched_waits(); }
    ~Unwatched() { --unwatched_waits(); }
    Unwatched(const Unwatched&) = delete;
    Unwatched& operator=(const Unwatched&) = delete;
  } unwatched;
  port_send_waiting();
}

void pause_with_output_sent(int ms) {
  send_waiting_output();
  System& system = door_system();
  if (system.front && system.screen) system.front->present(*system.screen, true);
  system.clock->wait(std::max(ms, 0), {});
}

void watch_output_waits() {
  serial_layer().line_wait_watch = LineWaitWatch{
      .handle = [] { return watched() ? local_keys_wait_handle() : -1; },
      .due_ms = [] { return watched() ? guard_line_wait_due_ms() : INT_MAX; },
      .woke =
          [] {
            if (watched()) guard_line_wait();
          },
  };
}

}  // namespace zolt
