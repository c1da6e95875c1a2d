// Whether another process has reached a lock wait: one of its threads
// sleeps in a waiting lock request (fcntl F_SETLKW or F_OFD_SETLKW, or
// flock without LOCK_NB), as /proc shows it. A test that holds a lock waits
// for this, so that what it checks next happens while the other side is
// really waiting, however loaded the machine.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zolt::testing {

// Whether the thread whose /proc directory is `task` sleeps in a waiting
// lock request: state 'S' in its stat, and its current system call (the
// first fields of its syscall file) a waiting fcntl or flock.
inline bool sleeps_in_lock_wait(const std::filesystem::path& task) {
  std::ifstream stat_file(task / "stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');  // the name in parentheses may hold anything
  if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S') return false;
  std::ifstream syscall_file(task / "syscall");
  long number = -1;
  std::string fd, second;
  if (!(syscall_file >> number >> fd >> second)) return false;  // "running", or gone
  const unsigned long arg = std::stoul(second, nullptr, 16);
  if (number == SYS_fcntl) {
#ifdef F_OFD_SETLKW
    if (arg == F_OFD_SETLKW) return true;
#endif
    return arg == F_SETLKW;
  }
  if (number == SYS_flock) return (arg & LOCK_NB) == 0;
  return false;
}

// Waits up to `limit_ms` for process `pid` to sleep in a waiting lock
// request, looking every 5 ms; false when it has not by then, or has gone.
inline bool wait_for_lock_wait(pid_t pid, int limit_ms) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (int waited = 0; waited <= limit_ms; waited += 5) {
    std::error_code ec;
    try {
      for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec))
        if (sleeps_in_lock_wait(it->path())) return true;
    } catch (const std::exception&) {
      // A thread ended while it was looked at: look again.
    }
    if (!std::filesystem::exists(tasks)) return false;
    poll(nullptr, 0, 5);
  }
  return false;
}

}  // namespace zolt::testing
