// The program run as a BBS runs it: a child process with its own
// environment and command line, standard output kept in a file, and a
// bounded wait for its exit code. Every wait sleeps.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_exit.h"
#include "support/exec_child.h"

namespace zolt::testing {

class DoorProcess {
 public:
  DoorProcess() = default;
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;
  ~DoorProcess() {
    if (pid_ > 0) {
      kill_child();
      waitpid(pid_, nullptr, 0);
    }
  }

  // The working directory of the children started from now on (the
  // test's own when empty), as a sysop or a BBS starts the program from a
  // directory of its choice.
  void set_working_dir(const std::string& dir) { working_dir_ = dir; }
  // Whether the children started from now on lead a process group of their
  // own, so that giving up on one also ends what it started (the hub that a
  // shell loop runs).
  void set_own_process_group(bool on) { own_group_ = on; }

  // Starts `program` with `args`; the environment is exactly `env`.
  // Standard input is `stdin_path` (/dev/null by default), standard output
  // and error go to `output_path`. `keep_fd` stays open in the child (a
  // descriptor handed over to the door), as descriptor `keep_as` when that
  // is given (its own number otherwise); every other one is closed.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& output_path,
             const std::string& stdin_path = "/dev/null", int keep_fd = -1, int keep_as = -1) {
    output_path_ = output_path;
    pid_ = fork();
    if (pid_ < 0) return false;
    // Both sides set the group, so it is in place whichever runs first.
    if (pid_ > 0 && own_group_) setpgid(pid_, pid_);
    group_ = pid_ > 0 && own_group_;
    if (pid_ == 0) {
      if (own_group_) setpgid(0, 0);
      int in = open(stdin_path.c_str(), O_RDONLY);
      int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      if (!working_dir_.empty() && chdir(working_dir_.c_str()) != 0) _exit(127);
      // Standard input and output hold their own copies now, so `keep_as`
      // may take the number of either; dup2 also clears close-on-exec.
      if (keep_fd >= 0 && keep_as >= 0 && keep_as != keep_fd) {
        if (dup2(keep_fd, keep_as) < 0) _exit(127);
        keep_fd = keep_as;
      }
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) close(fd);
      exec_child(program, args, env);
    }
    return true;
  }

  // The exit code, or -1 when the process did not end within `limit_ms`
  // (it is then killed), or 128 + the signal that ended it; the wait sleeps
  // (wait_child_exit).
  int wait_exit(int limit_ms = 30000) {
    rusage usage{};
    if (std::optional<int> code = wait_child_exit(pid_, limit_ms, &usage)) {
      max_rss_kb_ = usage.ru_maxrss;
      pid_ = -1;
      return *code;
    }
    kill_child();
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
  }

  // Stops the running process (SIGSTOP) and returns once it has stopped, so
  // that the test can look at what it has done and hand it input with
  // nothing moving in between; resume() lets it go on. False when it had
  // ended instead (it is left for wait_exit).
  bool pause() {
    if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) return false;
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
      if (errno != EINTR) return false;
    return info.si_code == CLD_STOPPED;
  }
  void resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }

  // The exit code (as wait_exit gives it) when the process has ended;
  // nothing while it runs. Never waits.
  std::optional<int> exit_if_ended() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    return exit_code_of(status);
  }

  std::string output() const {
    std::ifstream in(output_path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  pid_t pid() const { return pid_; }
  // The peak resident set of the ended process, in kilobytes.
  long max_rss_kb() const { return max_rss_kb_; }

 private:
  void kill_child() { kill(group_ ? -pid_ : pid_, SIGKILL); }

  pid_t pid_ = -1;
  std::string working_dir_;
  bool own_group_ = false;
  bool group_ = false;  // the running child leads its own group
  long max_rss_kb_ = 0;
  std::string output_path_;
};

}  // namespace zolt::testing
