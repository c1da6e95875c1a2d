// The built program started on each kind of line a BBS gives a door, as
// that BBS starts it, with the test as the caller at the far end:
//
//   kTcpListen   tcp:127.0.0.1:PORT, the caller dials the door's listener
//   kHandedTcp   fd:3, the door's end of a TCP connection the BBS accepted
//   kInetdTcp    stdio, that connection as standard input and output
//                (inetd, xinetd, a systemd socket unit with Accept=yes)
//   kHandedUnix  fd:3, one end of an AF_UNIX socketpair
//   kStdioPipes  stdio, a pipe each way
//   kStdioPty    stdio, the slave of a pty whose master the caller holds
//   kSerialPair  a serial device: one pty of a socat pair, the caller on
//                the other, socat carrying the bytes between them as a
//                null-modem cable would
//
// Every buffer of the line is the kernel's default at both ends, except
// the receive buffer the caller may ask for on its own socket (before it
// connects, so that it fixes the window the caller offers). The caller reads
// at a chosen rate. The door leads a process group of its own and every
// wait sleeps in poll() and is bounded; socat, when started, is ended with
// the line.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/child_exit.h"
#include "support/exec_child.h"
#include "support/loopback.h"

namespace zolt::testing {

enum class CallerLineKind { kTcpListen, kHandedTcp, kInetdTcp, kHandedUnix, kStdioPipes, kStdioPty, kSerialPair };

class CallerLine {
 public:
  CallerLine() = default;
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;
  ~CallerLine() {
    if (door_ > 0) {
      kill(-door_, SIGKILL);
      waitpid(door_, nullptr, 0);
    }
    end_socat();
    for (int fd : {read_fd_, write_fd_ == read_fd_ ? -1 : write_fd_, kept_fd_})
      if (fd >= 0) close(fd);
  }

  // Starts `program` with `args` and `env` (ZOLT_COM1 is added) on a line
  // of `kind`; standard error, and standard output when it is not the
  // line, go to `output_path`. `receive_buffer` (bytes, 0: the kernel's
  // own) is the caller's socket's SO_RCVBUF. Empty on success, else what
  // failed.
  std::string start(CallerLineKind kind, const std::string& program, const std::vector<std::string>& args,
                    std::map<std::string, std::string> env, const std::string& output_path, int receive_buffer = 0) {
    Child child;
    child.output = output_path;
    switch (kind) {
      case CallerLineKind::kTcpListen: {
        const int port = free_tcp_port();
        if (port <= 0) return "no free port";
        env["ZOLT_COM1"] = "tcp:127.0.0.1:" + std::to_string(port);
        if (!spawn(program, args, env, child)) return "no fork";
        read_fd_ = write_fd_ = dial(port, receive_buffer);
        return read_fd_ >= 0 ? "" : "the door's listener did not answer";
      }
      case CallerLineKind::kHandedTcp:
      case CallerLineKind::kInetdTcp: {
        const int door_end = tcp_pair(receive_buffer);
        if (door_end < 0) return "no loopback connection";
        if (kind == CallerLineKind::kHandedTcp) {
          env["ZOLT_COM1"] = "fd:3";
          child.handed = door_end;
        } else {
          env["ZOLT_COM1"] = "stdio";
          child.in = child.out = door_end;
        }
        const bool started = spawn(program, args, env, child);
        close(door_end);
        return started ? "" : "no fork";
      }
      case CallerLineKind::kHandedUnix: {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return "no socketpair";
        if (receive_buffer > 0) setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        read_fd_ = write_fd_ = ends[0];
        env["ZOLT_COM1"] = "fd:3";
        child.handed = ends[1];
        const bool started = spawn(program, args, env, child);
        close(ends[1]);
        return started ? "" : "no fork";
      }
      case CallerLineKind::kStdioPipes: {
        int keys[2], display[2];
        if (pipe2(keys, O_CLOEXEC) != 0) return "no pipe";
        if (pipe2(display, O_CLOEXEC) != 0) {
          close(keys[0]);
          close(keys[1]);
          return "no pipe";
        }
        write_fd_ = keys[1];
        read_fd_ = display[0];
        env["ZOLT_COM1"] = "stdio";
        child.in = keys[0];
        child.out = display[1];
        const bool started = spawn(program, args, env, child);
        close(keys[0]);
        close(display[1]);
        return started ? "" : "no fork";
      }
      case CallerLineKind::kStdioPty: {
        std::string slave;
        read_fd_ = write_fd_ = open_pty(slave);
        if (read_fd_ < 0) return "no pty";
        // The BBS keeps the pty open for the whole call.
        kept_fd_ = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (kept_fd_ < 0) return "no pty slave";
        env["ZOLT_COM1"] = "stdio";
        child.in = child.out = kept_fd_;
        return spawn(program, args, env, child) ? "" : "no fork";
      }
      case CallerLineKind::kSerialPair: {
        std::string door_side, caller_side;
        if (std::string failed = start_socat(door_side, caller_side); !failed.empty()) return failed;
        read_fd_ = write_fd_ = open(caller_side.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (read_fd_ < 0) return "cannot open " + caller_side;
        termios raw{};
        tcgetattr(read_fd_, &raw);
        cfmakeraw(&raw);
        tcsetattr(read_fd_, TCSANOW, &raw);
        // Held open until the door has opened it, so that socat never
        // finds its side without a slave.
        kept_fd_ = open(door_side.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (kept_fd_ < 0) return "cannot open " + door_side;
        env["ZOLT_COM1"] = door_side + ",nodcd";
        return spawn(program, args, env, child) ? "" : "no fork";
      }
    }
    return "unknown line";
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(write_fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads at about `bytes_per_second` (0: as fast as it comes) until
  // `text` has come: the bytes read, up to the text's end (what came after
  // it stays for the next read), or -1 when nothing came for `limit_ms`
  // or the line ended first.
  int64_t read_until(std::string_view text, int64_t bytes_per_second = 0, int limit_ms = 20000) {
    int64_t total = uncounted_;
    for (;;) {
      if (const size_t at = window_.find(text); at != std::string::npos) {
        const size_t rest = window_.size() - at - text.size();
        window_.erase(0, at + text.size());
        uncounted_ = static_cast<int64_t>(rest);
        return std::max<int64_t>(0, total - uncounted_);
      }
      if (window_.size() > text.size()) window_.erase(0, window_.size() - text.size());
      const size_t got = read_some(bytes_per_second, limit_ms);
      if (got == 0) return -1;
      total += static_cast<int64_t>(got);
    }
  }

  // Reads at the rate for `ms` milliseconds; the bytes read.
  int64_t read_for(int ms, int64_t bytes_per_second) {
    int64_t total = 0;
    const int64_t end = now_ms() + ms;
    while (now_ms() < end) total += static_cast<int64_t>(read_some(bytes_per_second, 100));
    uncounted_ = 0;
    if (window_.size() > kWindowKept) window_.erase(0, window_.size() - kWindowKept);
    return total;
  }

  // The door's exit code, -1 when it did not end within `limit_ms` (it is
  // then killed with its group), 128 + the signal that ended it.
  int wait_exit(int limit_ms = 20000) {
    if (door_ <= 0) return -1;
    std::optional<int> code = wait_child_exit(door_, limit_ms);
    if (!code) {
      kill(-door_, SIGKILL);
      waitpid(door_, nullptr, 0);
    }
    door_ = -1;
    return code.value_or(-1);
  }

 private:
  static constexpr size_t kWindowKept = 64;

  // The door's descriptors: standard input and output (-1: /dev/null and
  // the output file), a descriptor handed over as 3.
  struct Child {
    int in = -1, out = -1, handed = -1;
    std::string output;
  };

  bool spawn(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const Child& c) {
    door_ = fork();
    if (door_ < 0) return false;
    if (door_ > 0) {
      setpgid(door_, door_);
      return true;
    }
    setpgid(0, 0);
    const int err = open(c.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = c.in >= 0 ? c.in : open("/dev/null", O_RDONLY);
    const int out = c.out >= 0 ? c.out : err;
    if (err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (c.handed >= 0 && dup2(c.handed, 3) < 0) _exit(127);
    for (int fd = c.handed >= 0 ? 4 : 3; fd < 1024; ++fd) close(fd);
    exec_child(program, args, env);
  }

  static int caller_socket(int receive_buffer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    return fd;
  }

  // Dials the door's listener again every 5 ms for up to 10 s.
  static int dial(int port, int receive_buffer) {
    const sockaddr_in a = loopback_address(port);
    for (const int64_t deadline = now_ms() + 10000; now_ms() < deadline; poll(nullptr, 0, 5)) {
      const int fd = caller_socket(receive_buffer);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
      close(fd);
    }
    return -1;
  }

  // A loopback connection: the caller's end kept here, the door's end
  // returned (-1 on failure).
  int tcp_pair(int receive_buffer) {
    int port = 0;
    const int listener = listen_loopback(port);
    if (listener < 0) return -1;
    read_fd_ = write_fd_ = caller_socket(receive_buffer);
    const sockaddr_in a = loopback_address(port);
    const bool connected = connect(read_fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    const int door_end = connected ? accept_within(listener, 5000) : -1;
    close(listener);
    return door_end;
  }

  static int open_pty(std::string& slave) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
      if (master >= 0) close(master);
      return -1;
    }
    slave = name;
    return master;
  }

  // Starts socat on a pair of ptys and reads their names from its notices.
  std::string start_socat(std::string& first, std::string& second) {
    int notices[2];
    if (pipe2(notices, O_CLOEXEC) != 0) return "no pipe";
    socat_ = fork();
    if (socat_ == 0) {
      dup2(notices[1], 2);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
      exec_child("/usr/bin/socat", {"-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, env);
    }
    close(notices[1]);
    std::string text;
    std::vector<std::string> names;
    for (const int64_t deadline = now_ms() + 10000; socat_ > 0 && names.size() < 2 && now_ms() < deadline;) {
      pollfd p{notices[0], POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char buf[512];
      const ssize_t n = read(notices[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      names.clear();
      for (size_t at = text.find("PTY is "); at != std::string::npos; at = text.find("PTY is ", at + 1)) {
        const size_t end = text.find('\n', at);
        if (end != std::string::npos) names.push_back(text.substr(at + 7, end - at - 7));
      }
    }
    close(notices[0]);
    if (socat_ < 0 || names.size() < 2) return "socat gave no pty pair: " + text;
    first = names[0];
    second = names[1];
    return "";
  }

  void end_socat() {
    if (socat_ <= 0) return;
    kill(socat_, SIGTERM);
    if (!wait_child_exit(socat_, 5000)) {
      kill(socat_, SIGKILL);
      waitpid(socat_, nullptr, 0);
    }
    socat_ = -1;
  }

  size_t read_some(int64_t bytes_per_second, int limit_ms) {
    pollfd p{read_fd_, POLLIN, 0};
    if (poll(&p, 1, limit_ms) <= 0) return 0;
    // A paced caller takes a little at a time, a fast one what is there.
    char buf[65536];
    const ssize_t n = read(read_fd_, buf, bytes_per_second > 0 ? 4096 : sizeof buf);
    if (n <= 0) return 0;
    window_.append(buf, static_cast<size_t>(n));
    if (bytes_per_second > 0) std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / bytes_per_second));
    return static_cast<size_t>(n);
  }

  pid_t door_ = -1;
  pid_t socat_ = -1;
  int read_fd_ = -1, write_fd_ = -1;
  int kept_fd_ = -1;  // a pty slave the BBS holds open
  // What has come and is not yet looked for: the last bytes (a text may
  // span two reads), of which the last `uncounted_` are after the text
  // found last.
  std::string window_;
  int64_t uncounted_ = 0;
};

}  // namespace zolt::testing
