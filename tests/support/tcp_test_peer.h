// A TCP caller for tests: dials 127.0.0.1:<port> while the code under test
// listens there, sends and receives bytes, hangs up. Every wait sleeps in
// poll() and is bounded, so a broken listener fails the test instead of
// hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace zolt::testing {

// A port nobody listens on right now. It is taken below the kernel's range
// of ephemeral ports (32768 and up): the source port of an outgoing
// connection (any test's caller) comes from that range, and could take a
// port that was handed out here before its listener binds it.
inline int free_tcp_port() {
  // Mixed with the process id on every call: forked test processes share
  // the state they inherit.
  static unsigned next = static_cast<unsigned>(time(nullptr));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    next = next * 1103515245u + 12345u + static_cast<unsigned>(getpid()) * 7919u;
    const int candidate = 10000 + static_cast<int>((next >> 8) % 22000);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(candidate));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (free) return candidate;
  }
  return -1;
}

class TcpTestPeer {
 public:
  TcpTestPeer() = default;
  TcpTestPeer(const TcpTestPeer&) = delete;
  TcpTestPeer& operator=(const TcpTestPeer&) = delete;
  ~TcpTestPeer() { hang_up(); }

  // Dials until the listener answers or `limit_ms` have passed.
  bool dial(int port, int limit_ms = 10000, int retry_ms = 5) {
    for (int waited = 0; waited < limit_ms; waited += retry_ms) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      close(fd_);
      fd_ = -1;
      poll(nullptr, 0, retry_ms);
    }
    return false;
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
  // end of file or when nothing came.
  std::string receive_some(int limit_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, limit_ms) <= 0) return {};
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace zolt::testing
