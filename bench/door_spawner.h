// A board's listeners for the load benchmarks, as a BBS starts its doors:
// small single-threaded processes of their own, forked before the
// callers' threads exist, that listen on one loopback port per node,
// accept a call, start the built program on that node with the call handed
// over as descriptor 3 (fd:3), and reap each door, reporting its end (the
// moment it was reaped, its exit status and its processor time from wait4)
// back to the benchmark over a pipe. The nodes are shared out among
// `processes` listeners: one for them all, as inetd or systemd socket
// activation serves every node, or one for each node, as a BBS whose nodes
// each run and wait for their own door. The callers only dial; no door is
// started from the benchmark's own process of many threads.
//
// Every wait sleeps: a listener in poll() over its listening sockets, the
// pipe from the benchmark and a signalfd for SIGCHLD; a caller waiting for
// its door's end on a condition variable of its node.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/exec_child.h"
#include "support/loopback.h"

namespace zolt::bench {

// How one door ended, as the listener saw it.
struct DoorEnd {
  int node = 0;          // 0: a listener's own record, sent last
  int exit_code = -1;    // 0..255, 128 + a signal, or -1 when it never started
  int64_t ended_ns = 0;  // steady clock (CLOCK_MONOTONIC), when it was reaped
  int64_t cpu_us = 0;    // the door's user + system time (wait4); a listener's own for node 0
  int64_t spawn_us = 0;  // the listener's start of the door, until the door's exec
};

class DoorSpawner {
 public:
  DoorSpawner() = default;
  DoorSpawner(const DoorSpawner&) = delete;
  DoorSpawner& operator=(const DoorSpawner&) = delete;
  ~DoorSpawner() { stop(); }

  // Listens for nodes 1..`nodes` and forks `processes` listeners (node n
  // served by listener (n - 1) % processes), which start `program`
  // /N<node> `args`... with `env`. False when the process has threads
  // already (a fork would copy one of them only) or a listening socket or
  // a fork failed.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, int nodes, int processes = 1) {
    if (thread_count() != 1 || processes < 1) return false;
    for (int node = 1; node <= nodes; ++node) {
      int port = 0;
      const int fd = testing::listen_loopback(port);
      if (fd < 0) return false;
      listeners_.push_back(fd);
      ports_.push_back(port);
      std::vector<std::string> node_args{"/N" + std::to_string(node)};
      node_args.insert(node_args.end(), args.begin(), args.end());
      vectors_.push_back(std::make_unique<testing::ExecVectors>(program, node_args, env));
      slots_.push_back(std::make_unique<Slot>());
    }
    program_ = program;
    int control[2];
    int report[2];
    if (pipe2(control, O_CLOEXEC) != 0) return false;
    if (pipe2(report, O_CLOEXEC) != 0) {
      close(control[0]);
      close(control[1]);
      return false;
    }
    bool forked = true;
    for (int k = 0; k < processes && forked; ++k) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(control[1]);
        close(report[0]);
        serve(control[0], report[1], k, processes);
      }
      if (pid < 0)
        forked = false;
      else
        pids_.push_back(pid);
    }
    close(control[0]);
    close(report[1]);
    for (const int fd : listeners_) close(fd);
    listeners_.clear();
    control_ = control[1];
    report_ = report[0];
    reader_ = std::thread([this] { read_reports(); });
    if (!forked) stop();
    return forked;
  }

  int port(int node) const { return ports_[static_cast<size_t>(node - 1)]; }

  // The end of `node`'s door, once it has come within `limit_ms`.
  std::optional<DoorEnd> wait_end(int node, int limit_ms) {
    Slot& slot = *slots_[static_cast<size_t>(node - 1)];
    std::unique_lock<std::mutex> lock(slot.mutex);
    if (!slot.wake.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return slot.end.has_value(); }))
      return std::nullopt;
    std::optional<DoorEnd> end = slot.end;
    slot.end.reset();
    return end;
  }

  // Ends the listeners (they stop listening and wait for the doors still
  // running) and returns their own processor time in microseconds.
  int64_t stop() {
    for (const int fd : listeners_) close(fd);
    listeners_.clear();
    if (control_ >= 0) close(control_);
    control_ = -1;
    if (reader_.joinable()) reader_.join();
    if (report_ >= 0) close(report_);
    report_ = -1;
    for (const pid_t pid : pids_) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
    pids_.clear();
    return own_cpu_us_;
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<DoorEnd> end;
  };

  static int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static int64_t cpu_us(const rusage& u) {
    return (int64_t{u.ru_utime.tv_sec} + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
  }
  static int thread_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
  }
  static void report(int fd, const DoorEnd& end) {
    // One record, far below PIPE_BUF: written whole.
    if (write(fd, &end, sizeof end) != static_cast<ssize_t>(sizeof end)) _exit(2);
  }

  // Listener `k` of `processes`, in a process of its own: never returns.
  [[noreturn]] void serve(int control, int out, int k, int processes) {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, nullptr);
    const int reaped = signalfd(-1, &child, SFD_CLOEXEC);
    if (reaped < 0) _exit(2);
    std::vector<pollfd> waits{{control, POLLIN, 0}, {reaped, POLLIN, 0}};
    std::vector<int> nodes{0, 0};  // the node of each of waits' listening sockets
    for (size_t i = 0; i < listeners_.size(); ++i) {
      if (static_cast<int>(i) % processes == k) {
        waits.push_back({listeners_[i], POLLIN, 0});
        nodes.push_back(static_cast<int>(i) + 1);
      } else {
        close(listeners_[i]);  // another listener's
      }
    }
    // The doors' standard input and output; dup2 makes the copies in a door
    // survive its exec.
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_in < 0 || null_out < 0) _exit(2);
    sigset_t none;
    sigemptyset(&none);
    std::map<pid_t, int> running;  // pid -> node
    bool stopping = false;
    while (!stopping || !running.empty()) {
      if (poll(waits.data(), stopping ? nfds_t{2} : waits.size(), -1) < 0) continue;
      if (waits[0].revents != 0) {
        stopping = true;  // the benchmark closed its end: no more calls
        waits[0].fd = -1;
      }
      if (waits[1].revents != 0) {
        signalfd_siginfo info{};
        while (read(reaped, &info, sizeof info) < 0 && errno == EINTR) {
        }
        int status = 0;
        rusage usage{};
        for (pid_t pid; (pid = wait4(-1, &status, WNOHANG, &usage)) > 0;) {
          DoorEnd end;
          end.ended_ns = now_ns();
          end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          end.cpu_us = cpu_us(usage);
          end.node = running[pid];
          end.spawn_us = spawn_us_[pid];
          running.erase(pid);
          spawn_us_.erase(pid);
          report(out, end);
        }
      }
      for (size_t i = 2; !stopping && i < waits.size(); ++i) {
        if (waits[i].revents == 0) continue;
        const int line = accept4(waits[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (line < 0) continue;
        const int node = nodes[i];
        const testing::ExecVectors& v = *vectors_[static_cast<size_t>(node - 1)];
        const int64_t spawn_start = now_ns();
        // vfork: the child borrows the listener's memory until its exec,
        // which the listener waits for, and changes none of it; the
        // listener installs no signal handler, so none needs resetting
        // (posix_spawn asks after every signal's). The doors get SIGCHLD
        // unblocked, as usual.
        const pid_t pid = vfork();
        if (pid == 0) {
          dup2(null_in, 0);
          dup2(null_out, 1);
          dup2(null_out, 2);
          if (line == 3)
            fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
          else
            dup2(line, 3);
          sigprocmask(SIG_SETMASK, &none, nullptr);
          execve(program_.c_str(), v.argv(), v.envp());
          _exit(127);
        }
        const int64_t spawn_us = (now_ns() - spawn_start) / 1000;
        const int rc = pid > 0 ? 0 : errno;
        close(line);
        if (rc == 0) {
          running[pid] = node;
          spawn_us_[pid] = spawn_us;
        } else {
          DoorEnd end;
          end.node = node;
          end.ended_ns = now_ns();
          end.spawn_us = spawn_us;
          report(out, end);
        }
      }
    }
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    DoorEnd last;
    last.cpu_us = cpu_us(own);
    report(out, last);
    _exit(0);
  }

  void read_reports() {
    for (;;) {
      DoorEnd end;
      const ssize_t n = read(report_, &end, sizeof end);
      if (n < 0 && errno == EINTR) continue;
      if (n != static_cast<ssize_t>(sizeof end)) return;
      if (end.node == 0) {
        own_cpu_us_ += end.cpu_us;
        continue;
      }
      Slot& slot = *slots_[static_cast<size_t>(end.node - 1)];
      {
        const std::lock_guard<std::mutex> lock(slot.mutex);
        slot.end = end;
      }
      slot.wake.notify_one();
    }
  }

  std::string program_;
  std::vector<int> listeners_;
  std::vector<int> ports_;
  std::vector<std::unique_ptr<testing::ExecVectors>> vectors_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::map<pid_t, int64_t> spawn_us_;  // a listener's own, until the door's end is reported
  std::vector<pid_t> pids_;            // the listeners
  int control_ = -1;
  int report_ = -1;
  std::thread reader_;
  int64_t own_cpu_us_ = 0;
};

}  // namespace zolt::bench
