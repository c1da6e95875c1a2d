// Loopback TCP for tests and benchmarks: a free port, a listener, a bounded
// accept and a dial that retries until the listener answers, and the
// monotonic clock the waits are bounded by. Every socket made here is
// close-on-exec, so that a child started beside it (a door, another
// caller's door in a benchmark's thread) never holds it open; a
// descriptor handed to a child is handed by dup2, which clears the flag.
// Every wait sleeps in poll().
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace zolt::testing {

inline int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

inline sockaddr_in loopback_address(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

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
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback_address(candidate);
    const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (free) return candidate;
  }
  return -1;
}

// A socket listening on 127.0.0.1 at a port the kernel picks (stored in
// `port`), or -1.
inline int listen_loopback(int& port, int backlog = 8) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback_address(0);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// The first connection on `listener` within `limit_ms`, or -1. The
// accepted socket is not close-on-exec: it is the door's end, which a test
// may hand to the door under its own number.
inline int accept_within(int listener, int limit_ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, limit_ms) <= 0) return -1;
  return accept(listener, nullptr, nullptr);
}

// Dials 127.0.0.1:`port`, again every `retry_ms` until it answers or
// `limit_ms` have passed; the connected socket or -1.
inline int dial_loopback(int port, int limit_ms, int retry_ms = 5) {
  const int64_t deadline = now_ms() + limit_ms;
  const sockaddr_in a = loopback_address(port);
  do {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    poll(nullptr, 0, retry_ms);
  } while (now_ms() < deadline);
  return -1;
}

}  // namespace zolt::testing
