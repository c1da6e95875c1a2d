#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace zolt {

namespace {

volatile sig_atomic_t g_stop = 0;
// Written once before any handler that uses them is installed.
int g_wake_read = -1;
int g_wake_write = -1;

void on_stop(int signal_number) {
  if (g_stop == 0) g_stop = signal_number;
  signal_wake();
}

}  // namespace

void ensure_signal_wake() {
  if (g_wake_read >= 0) return;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  g_wake_read = fds[0];
  g_wake_write = fds[1];
}

void signal_wake() {
  const int saved = errno;
  if (g_wake_write >= 0) {
    const char byte = 1;
    // A full pipe is already readable: nothing is lost.
    [[maybe_unused]] ssize_t n = write(g_wake_write, &byte, 1);
  }
  errno = saved;
}

void drain_signal_wake() {
  if (g_wake_read < 0) return;
  char buf[64];
  while (read(g_wake_read, buf, sizeof buf) > 0) {
  }
}

int signal_wake_handle() { return g_wake_read; }

void install_stop_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ensure_signal_wake();
  struct sigaction stop {};
  stop.sa_handler = on_stop;
  // The other stop signals wait while the handler runs: two that arrive
  // together are noted in the order they came (the first one counts),
  // not the later one's handler first on top of the earlier one's.
  sigemptyset(&stop.sa_mask);
  sigaddset(&stop.sa_mask, SIGTERM);
  sigaddset(&stop.sa_mask, SIGINT);
  // No SA_RESTART: a blocking call returns and its caller looks at the note.
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
}

int stop_signal_received() { return g_stop; }

const char* stop_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void forget_stop_signal() {
  g_stop = 0;
  drain_signal_wake();
}

}  // namespace zolt
