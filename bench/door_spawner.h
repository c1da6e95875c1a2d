// A board's listener for the load benchmarks, as a BBS starts its doors
// (inetd, systemd socket activation): a small single-threaded process of
// its own, forked before the callers' threads exist, that listens on one
// loopback port per node, accepts a call, starts the built program on that
// node with the call handed over as descriptor 3 (fd:3), and reaps each
// door, reporting its end (the moment it was reaped, its exit status and
// its processor time from wait4) back to the benchmark over a pipe. The
// callers only dial; no door is started from the benchmark's own process of
// many threads.
//
// Every wait sleeps: the listener in poll() over its listeners, the pipe
// from the benchmark and a signalfd for SIGCHLD; a caller waiting for its
// door's end on a condition variable of its node.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
  int node = 0;          // 0: the listener's own record, sent last
  int exit_code = -1;    // 0..255, 128 + a signal, or -1 when it never started
  int64_t ended_ns = 0;  // steady clock (CLOCK_MONOTONIC), when it was reaped
  int64_t cpu_us = 0;    // the door's user + system time (wait4); the listener's own for node 0
  int64_t spawn_us = 0;  // the listener's posix_spawn of the door, until it returned
};

class DoorSpawner {
 public:
  DoorSpawner() = default;
  DoorSpawner(const DoorSpawner&) = delete;
  DoorSpawner& operator=(const DoorSpawner&) = delete;
  ~DoorSpawner() { stop(); }

  // Listens for nodes 1..`nodes` and forks the listener, which starts
  // `program` /N<node> `args`... with `env`. False when the process has
  // threads already (a fork would copy one of them only) or a listener or
  // the fork failed.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, int nodes) {
    if (thread_count() != 1) return false;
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
    pid_ = fork();
    if (pid_ == 0) {
      close(control[1]);
      close(report[0]);
      serve(control[0], report[1]);
    }
    close(control[0]);
    close(report[1]);
    for (const int fd : listeners_) close(fd);
    listeners_.clear();
    if (pid_ < 0) {
      close(control[1]);
      close(report[0]);
      return false;
    }
    control_ = control[1];
    report_ = report[0];
    reader_ = std::thread([this] { read_reports(); });
    return true;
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

  // Ends the listener (it stops listening and waits for the doors still
  // running) and returns its own processor time in microseconds.
  int64_t stop() {
    for (const int fd : listeners_) close(fd);
    listeners_.clear();
    if (control_ >= 0) close(control_);
    control_ = -1;
    if (reader_.joinable()) reader_.join();
    if (report_ >= 0) close(report_);
    report_ = -1;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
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

  // The listener's process: never returns.
  [[noreturn]] void serve(int control, int out) {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, nullptr);
    const int reaped = signalfd(-1, &child, SFD_CLOEXEC);
    if (reaped < 0) _exit(2);
    std::vector<pollfd> waits{{control, POLLIN, 0}, {reaped, POLLIN, 0}};
    for (const int fd : listeners_) waits.push_back({fd, POLLIN, 0});
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);  // the doors get SIGCHLD as usual
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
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
        const int node = static_cast<int>(i) - 1;
        const testing::ExecVectors& v = *vectors_[static_cast<size_t>(node - 1)];
        posix_spawn_file_actions_t with_line;
        posix_spawn_file_actions_init(&with_line);
        posix_spawn_file_actions_addopen(&with_line, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&with_line, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&with_line, 1, 2);
        posix_spawn_file_actions_adddup2(&with_line, line, 3);
        const int64_t spawn_start = now_ns();
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program_.c_str(), &with_line, &attr, v.argv(), v.envp());
        const int64_t spawn_us = (now_ns() - spawn_start) / 1000;
        posix_spawn_file_actions_destroy(&with_line);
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
        own_cpu_us_ = end.cpu_us;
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
  std::map<pid_t, int64_t> spawn_us_;  // the listener's own, until the door's end is reported
  pid_t pid_ = -1;
  int control_ = -1;
  int report_ = -1;
  std::thread reader_;
  int64_t own_cpu_us_ = 0;
};

}  // namespace zolt::bench
