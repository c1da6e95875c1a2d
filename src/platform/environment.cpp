/*
 * Answers questions about the running process from the C library, the kernel and /proc; the
 * functions keep no state.
 */
#include "platform/environment.h"

#include <signal.h>

#include <cerrno>

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace zolt {

std::optional<std::string> RealEnvironment::get(const std::string& name) const {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string executable_path(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  char* r = argv0 ? realpath(argv0, nullptr) : nullptr;
  if (r) {
    std::string s(r);
    free(r);
    return s;
  }
  return argv0 ? argv0 : "";
}

int current_process_id() { return static_cast<int>(::getpid()); }

// Signal 0 delivers nothing and only tests the id; EPERM means the process exists under another
// user. Zero and negative ids address process groups.
bool process_alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace zolt
