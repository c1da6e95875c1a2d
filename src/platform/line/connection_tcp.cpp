/*
 * Waits for a single TCP caller and turns the accepted socket into a stream connection.
 * accept_tcp_caller opens a listener, then loops between checking the signal flags and sleeping in
 * poll on the listener and the signal wake handle, until a caller, a signal or an error ends the
 * wait. tcp_line can also be given a socket connected elsewhere.
 */
#include "platform/line/connection_tcp.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/line/connection_stream.h"
#include "platform/line/line_signals.h"
#include "platform/stop_signals.h"

namespace zolt {

namespace {

// Returns the listener for the first address that can be bound, or -1. `error` may keep the
// message of an earlier address that failed, so go by the returned descriptor.
int listen_on(const std::string& host, const std::string& port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = std::string("cannot create a socket: ") + std::strerror(errno);
      continue;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      // Saved before the message is built and the socket closed, as either may change errno.
      const int err = errno;
      error = "cannot listen on " + host + ":" + port + ": " + std::strerror(err) +
              (err == EADDRINUSE ? " (another program or node listens there: give each node a port of its own)" : "");
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

}  // namespace

std::unique_ptr<Connection> accept_tcp_caller(const std::string& host, const std::string& port, std::string& error) {
  install_line_signals();
  int listener = listen_on(host, port, error);
  if (listener < 0) return nullptr;
  int caller = -1;
  while (caller < 0) {
    if (hangup_signal_received()) {
      error = "hang-up signal while waiting for a caller on " + host + ":" + port;
      break;
    }
    if (int stop = stop_signal_received()) {
      error = std::string(stop_signal_name(stop)) + " while waiting for a caller on " + host + ":" + port;
      break;
    }
    pollfd p[2] = {{listener, POLLIN, 0}, {signal_wake_handle(), POLLIN, 0}};
    // Without a wake handle only the listener is polled, and p[1].revents keeps its initial 0, so
    // the test below stays false.
    int rc = poll(p, p[1].fd >= 0 ? 2 : 1, -1);
    if (rc > 0 && (p[1].revents & POLLIN)) {
      // Emptied so that the next poll can sleep again; the signal flags are then checked at the
      // top of the loop.
      drain_signal_wake();
      continue;
    }
    if (rc < 0) {
      if (errno == EINTR) continue;
      error = std::string("waiting for a caller: ") + std::strerror(errno);
      break;
    }
    caller = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // These three errors leave `caller` at -1 and the wait goes on; a connection dropped before it
    // was accepted does not end it.
    if (caller < 0 && errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
      error = std::string("accepting a caller: ") + std::strerror(errno);
      break;
    }
  }
  close(listener);
  if (caller < 0) return nullptr;
  return tcp_line(caller, error);
}

std::unique_ptr<Connection> tcp_line(int fd, std::string& error) {
  auto conn = stream_connection(fd, fd, true, error);
  // stream_connection leaves the descriptor open when it fails, so it is closed here.
  if (!conn) close(fd);
  return conn;
}

}  // namespace zolt
