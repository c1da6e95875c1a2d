// A TCP caller for tests: dials 127.0.0.1:<port> while the code under test
// listens there, sends and receives bytes, hangs up. Every wait sleeps in
// poll() and is bounded, so a broken listener fails the test instead of
// hanging it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "support/loopback.h"

namespace zolt::testing {

class TcpTestPeer {
 public:
  TcpTestPeer() = default;
  TcpTestPeer(const TcpTestPeer&) = delete;
  TcpTestPeer& operator=(const TcpTestPeer&) = delete;
  ~TcpTestPeer() { hang_up(); }

  // Dials until the listener answers or `limit_ms` have passed.
  bool dial(int port, int limit_ms = 10000, int retry_ms = 5) {
    hang_up();
    fd_ = dial_loopback(port, limit_ms, retry_ms);
    return fd_ >= 0;
  }

  bool send_text(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Up to `count` bytes; stops early at end of file or after `limit_ms`.
  std::string receive(size_t count, int limit_ms = 10000) {
    std::string got;
    for (int waited = 0; got.size() < count && waited < limit_ms; waited += 10) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[256];
      size_t want = count - got.size() < sizeof buf ? count - got.size() : sizeof buf;
      ssize_t n = recv(fd_, buf, want, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // What has arrived, waiting up to `limit_ms` for the first byte; empty at
  // end of file (ended() tells it apart) or when nothing came.
  std::string receive_some(int limit_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, limit_ms) <= 0) return {};
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    if (n == 0 || errno != EINTR) ended_ = true;
    return {};
  }

  // The other end has closed the line (or it failed), as receive_some saw.
  bool ended() const { return ended_; }

  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    ended_ = false;
  }

 private:
  int fd_ = -1;
  bool ended_ = false;
};

}  // namespace zolt::testing
