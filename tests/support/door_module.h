// A BBS's door module, as the tests and benchmarks of a BBS's signal play
// it: it starts the hub's zolt.sh on a fresh pty that becomes the session's
// controlling terminal and the loop's standard input and output, keeps the
// master open until it is done (as a door module does after its caller has
// gone), and finds the processes under the loop in /proc.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/board_files.h"
#include "support/exec_child.h"
#include "support/visit_caller.h"

namespace zolt::testing {

// The processes whose parent is `parent`, by their /proc entries.
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string n = e.path().filename().string();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(e.path() / "stat");
    const size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      pids.push_back(std::stoi(n));
  }
  return pids;
}

// The processes that hold `path` open.
inline std::vector<pid_t> holders_of(const std::string& path) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string n = e.path().filename().string();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    for (const auto& fd : std::filesystem::directory_iterator(e.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      if (std::filesystem::read_symlink(fd.path(), link_ec) == path) {
        pids.push_back(std::stoi(n));
        break;
      }
    }
  }
  return pids;
}

class DoorModule {
 public:
  explicit DoorModule(const std::filesystem::path& root) : root_(root) {}
  DoorModule(const DoorModule&) = delete;
  DoorModule& operator=(const DoorModule&) = delete;
  ~DoorModule() {
    if (loop_pid_ > 0) {
      kill(-loop_pid_, SIGKILL);
      for (pid_t p : holders_of(pty_name_)) kill(p, SIGKILL);
      waitpid(loop_pid_, nullptr, 0);
    }
  }

  // Starts zolt.sh for `node` from LORD's directory, the caller's line
  // being stdio; the caller's end of the pty goes to `caller_end`. Standard
  // error goes to root/zolt-sh-errors.txt.
  bool start(LineEnd& caller_end, int node = 1) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    pty_name_ = ptsname(master);
    caller_end.adopt(master);
    std::map<std::string, std::string> env = board_environment(root_, "stdio");
    env["PATH"] = "/usr/bin:/bin";
    const std::string errors = (root_ / "zolt-sh-errors.txt").string();
    const std::string script = (root_ / "ZOLT" / "zolt.sh").string();
    const std::string lord = (root_ / "LORD").string();
    loop_pid_ = fork();
    if (loop_pid_ < 0) return false;
    if (loop_pid_ == 0) {
      setsid();
      const int slave = open(pty_name_.c_str(), O_RDWR);  // the session's controlling terminal
      ioctl(slave, TIOCSCTTY, 0);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(err, 2) < 0) _exit(127);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      if (chdir(lord.c_str()) != 0) _exit(127);
      exec_child(script, {std::to_string(node)}, env);
    }
    return true;
  }

  pid_t loop_pid() const { return loop_pid_; }
  // The loop has been reaped: nothing is left to end.
  void loop_ended() { loop_pid_ = -1; }
  const std::string& pty_name() const { return pty_name_; }
  std::string errors() const { return read_file(root_ / "zolt-sh-errors.txt"); }

  // The hub's process: the loop's child that runs the built program.
  pid_t hub_pid(const std::string& program) const {
    for (pid_t p : children_of(loop_pid_)) {
      std::error_code ec;
      if (std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/exe", ec) == program) return p;
    }
    return -1;
  }

 private:
  std::filesystem::path root_;
  std::string pty_name_;
  pid_t loop_pid_ = -1;
};

}  // namespace zolt::testing
