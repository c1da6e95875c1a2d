// The end of a test's child process, for every helper that starts one
// (DoorProcess, InetdChild): its exit code as the tests compare it, and a
// bounded wait for it that sleeps.
#pragma once

#include <errno.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace zolt::testing {

// The exit code of a wait status, 128 + the signal that ended the process,
// or -1 for anything else.
inline int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits up to `limit_ms` for child `pid` to end and reaps it: its exit code
// (exit_code_of), with its resource use (processor time, peak resident set)
// in `usage` when given; nullopt when it is still running at the limit (it
// is then neither killed nor reaped). The wait sleeps in poll() on a pidfd
// until the child ends, so the moment of its exit is seen at once (a
// benchmark's clock stops there); without pidfds (before Linux 5.3) it
// looks every 5 ms.
inline std::optional<int> wait_child_exit(pid_t pid, int limit_ms, rusage* usage = nullptr) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (poll(&p, 1, limit_ms) < 0 && errno == EINTR) {
    }
    close(pidfd);
  }
  for (int waited = 0; waited <= limit_ms; waited += 5) {
    int status = 0;
    rusage used{};
    if (wait4(pid, &status, WNOHANG, &used) == pid) {
      if (usage) *usage = used;
      return exit_code_of(status);
    }
    if (pidfd >= 0) break;  // the limit passed
    poll(nullptr, 0, 5);
  }
  return std::nullopt;
}

}  // namespace zolt::testing
