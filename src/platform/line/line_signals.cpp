#include "platform/line/line_signals.h"

#include <signal.h>

#include "platform/stop_signals.h"

namespace zolt {

namespace {

volatile sig_atomic_t g_hangup = 0;

void on_hangup(int) {
  g_hangup = 1;
  signal_wake();
}

}  // namespace

void install_line_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ensure_signal_wake();

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction hangup {};
  hangup.sa_handler = on_hangup;
  sigemptyset(&hangup.sa_mask);
  // No SA_RESTART: a wait in poll() returns at once and the line is checked.
  sigaction(SIGHUP, &hangup, nullptr);
}

bool hangup_signal_received() { return g_hangup != 0; }

void forget_hangup_signal() { g_hangup = 0; }

}  // namespace zolt
