// A program started the way inetd, xinetd or a systemd socket unit with
// Accept=yes starts a service: the accepted connection handed over as
// standard input and output (and as standard error too, or a file there),
// the environment exactly as given, in the given directory. Every wait
// sleeps and is bounded; a child left over is killed with its group.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_exit.h"
#include "support/exec_child.h"

namespace zolt::testing {

class InetdChild {
 public:
  InetdChild() = default;
  InetdChild(const InetdChild&) = delete;
  InetdChild& operator=(const InetdChild&) = delete;
  ~InetdChild() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // `line` becomes descriptors 0 and 1; descriptor 2 is `line` as well when
  // `error_path` is empty, else that file. The child leads its own process
  // group, so that giving up on it ends what it started.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, int line, const std::string& error_path,
             const std::string& dir = {}) {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ > 0) {
      setpgid(pid_, pid_);
      return true;
    }
    setpgid(0, 0);
    int err = error_path.empty() ? line : open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || dup2(line, 0) < 0 || dup2(line, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    exec_child(program, args, env);
  }

  // Whether the child is still running (it has not ended yet).
  bool running() {
    int status = 0;
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
  }

  // The exit code, -1 when the child did not end within `limit_ms` (it is
  // then killed), or 128 + the signal that ended it; the wait sleeps
  // (wait_child_exit).
  int wait_exit(int limit_ms) {
    if (std::optional<int> code = wait_child_exit(pid_, limit_ms)) {
      pid_ = -1;
      return *code;
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace zolt::testing
