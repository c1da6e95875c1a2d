// A loopback TCP connection whose door end a BBS hands to the program
// (ZOLT_COM1=fd:N) while the test keeps a copy of it, so that it can tell
// how many bytes the door has handed to the line (the bytes the kernel has
// had acknowledged plus those it still holds): what sits in the kernel's
// buffers is on its way and is told apart from what the door wrote later.
// The caller's end may read slowly through a small receive buffer. Every
// wait sleeps in poll() and is bounded.
#pragma once

#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "support/loopback.h"

namespace zolt::testing {

class HandedLine {
 public:
  HandedLine() = default;
  HandedLine(const HandedLine&) = delete;
  HandedLine& operator=(const HandedLine&) = delete;
  ~HandedLine() { close_both(); }

  // Connects the two ends; the caller's receive buffer may be set small
  // (bytes; 0 leaves the kernel's own). The door's end keeps the kernel's
  // own buffers, as a BBS leaves them.
  bool open(int caller_receive_buffer) {
    int port = 0;
    const int listener = listen_loopback(port);
    if (listener < 0) return false;
    // The receive buffer is set before the connection, which fixes the
    // window the caller offers.
    caller_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (caller_receive_buffer > 0)
      setsockopt(caller_, SOL_SOCKET, SO_RCVBUF, &caller_receive_buffer, sizeof caller_receive_buffer);
    const sockaddr_in a = loopback_address(port);
    const bool connected = connect(caller_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    door_ = connected ? accept_within(listener, 5000) : -1;
    close(listener);
    return door_ >= 0;
  }

  // The descriptor to hand to the door.
  int door_end() const { return door_; }

  // Bytes the door has handed to the line so far.
  int64_t handed() const {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(door_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
    int queued = 0;
    if (ioctl(door_, SIOCOUTQ, &queued) != 0) return -1;
    return static_cast<int64_t>(info.tcpi_bytes_acked) + queued;
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads, at about `bytes_per_second` (0: as fast as it comes), until
  // `text` has come; the bytes read, or -1 when it did not come within
  // `limit_ms` of silence.
  int64_t read_until(std::string_view text, int64_t bytes_per_second = 0, int limit_ms = 20000) {
    std::string window;
    int64_t total = 0;
    for (;;) {
      const size_t got = read_some(bytes_per_second, limit_ms, window);
      if (got == 0) return -1;
      total += static_cast<int64_t>(got);
      if (window.find(text) != std::string::npos) return total;
      if (window.size() > text.size()) window.erase(0, window.size() - text.size());
    }
  }

  // Reads at the rate for `ms` milliseconds; the bytes read.
  int64_t read_for(int ms, int64_t bytes_per_second) {
    std::string window;
    int64_t total = 0;
    const int64_t end = now_ms() + ms;
    while (now_ms() < end) total += static_cast<int64_t>(read_some(bytes_per_second, 100, window));
    return total;
  }

  void close_both() {
    if (caller_ >= 0) close(caller_);
    if (door_ >= 0) close(door_);
    caller_ = door_ = -1;
  }

 private:
  size_t read_some(int64_t bytes_per_second, int limit_ms, std::string& into) {
    pollfd p{caller_, POLLIN, 0};
    if (poll(&p, 1, limit_ms) <= 0) return 0;
    char buf[4096];
    const ssize_t n = recv(caller_, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    into.append(buf, static_cast<size_t>(n));
    if (bytes_per_second > 0) std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / bytes_per_second));
    return static_cast<size_t>(n);
  }

  int caller_ = -1;
  int door_ = -1;
};

}  // namespace zolt::testing
