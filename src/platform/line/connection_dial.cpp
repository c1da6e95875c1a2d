/*
 * Makes an outgoing TCP connection by trying the resolved addresses in turn until one answers.
 * Each socket is non-blocking from the start, so the connect is finished in a poll with a time
 * limit instead of inside connect(). The signal handling must be installed first, because the wait
 * relies on it to notice a hang-up. A connected socket is passed on to tcp_line.
 */
#include "platform/line/connection_dial.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/line/connection_stream.h"
#include "platform/line/connection_tcp.h"
#include "platform/line/hang_up_watch.h"
#include "platform/line/line_signals.h"

namespace zolt {

namespace {

// How long one address may take to answer.
constexpr int64_t kDialLimitMs = 10000;

// 0 once connected, else the errno that ended the attempt.
int wait_connected(int fd) {
  // The deadline is fixed once, so signals that interrupt poll() shorten the next wait and do not
  // extend the total.
  const int64_t deadline = coarse_monotonic_ms() + kDialLimitMs;
  for (;;) {
    if (hangup_signal_received()) return EINTR;
    int64_t left = deadline - coarse_monotonic_ms();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    int rc = poll(&p, 1, static_cast<int>(left));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (rc == 0) continue;
    // A socket turns writable when the attempt ends either way; SO_ERROR tells success (0) from
    // the reason for failure.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
  }
}

}  // namespace

std::unique_ptr<Connection> dial_tcp(const std::string& host, const std::string& port, std::string& error) {
  install_line_signals();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // With a null host and no AI_PASSIVE flag, getaddrinfo returns the loopback address.
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return nullptr;
  }
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = std::string("cannot create a socket: ") + std::strerror(errno);
      continue;
    }
    int err = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    // After EINTR the connection goes on being made in the background, so it is waited for like
    // EINPROGRESS; calling connect() again would fail.
    if (err == EINPROGRESS || err == EINTR) err = wait_connected(fd);
    if (err != 0) {
      error = "cannot connect to " + host + ":" + port + ": " +
              (err == EINTR ? std::string("hang-up signal") : std::string(std::strerror(err)));
      close(fd);
      fd = -1;
      // A hang-up ends the whole dial; other errors move on to the next address.
      if (err == EINTR) break;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return nullptr;
  return tcp_line(fd, error);
}

}  // namespace zolt
