/*
 * Limits how much output the kernel buffers behind a descriptor and remembers the earlier setting.
 * bound() classifies the descriptor, lowers the matching limit and keeps the old value in saved_.
 * restore() chooses its call by kind_, so fd_, kind_ and saved_ must describe the same descriptor.
 */
#include "platform/line/output_queue.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

namespace zolt {

namespace {

std::optional<int> socket_option(int fd, int level, int name) {
  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(fd, level, name, &value, &length) != 0) return std::nullopt;
  return value;
}

bool set_socket_option(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

void OutputQueue::bound(int fd, bool borrowed) {
  // Comes before fd_ and kind_ change, because saved_ still belongs to the descriptor bound
  // earlier.
  restore();
  fd_ = fd;
  kind_ = Kind::kOther;
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    // A failed query yields nullopt, which equals no value, so the kind stays kOther.
    if (socket_option(fd, SOL_SOCKET, SO_TYPE) != SOCK_STREAM) return;
    const std::optional<int> domain = socket_option(fd, SOL_SOCKET, SO_DOMAIN);
    if ((domain == AF_INET || domain == AF_INET6) && socket_option(fd, SOL_SOCKET, SO_PROTOCOL) == IPPROTO_TCP) {
      kind_ = Kind::kTcp;
      // An unsigned limit; 0 stands for the system's default
      // (net.ipv4.tcp_notsent_lowat: no limit unless the admin set one).
      const std::optional<int> now = socket_option(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT);
      // The cast makes a limit above INT_MAX, read back as negative, count as large: -1 compares
      // as 4294967295.
      const bool larger = now && (*now == 0 || static_cast<unsigned>(*now) > unsigned{kTcpUnsentBytes});
      if (larger && set_socket_option(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, kTcpUnsentBytes)) saved_ = now;
    } else if (domain == AF_UNIX) {
      kind_ = Kind::kUnix;
      // Read back doubled; set, it is doubled again.
      const std::optional<int> now = socket_option(fd, SOL_SOCKET, SO_SNDBUF);
      // A reading of 212992 exceeds 49152, so 106496 is saved; setting that later doubles back to
      // 212992.
      if (now && *now > 2 * kUnixSendBuffer && set_socket_option(fd, SOL_SOCKET, SO_SNDBUF, kUnixSendBuffer))
        saved_ = *now / 2;
    }
  } else if (S_ISFIFO(st.st_mode)) {
    kind_ = Kind::kPipe;
    const int now = fcntl(fd, F_GETPIPE_SZ);
    // saved_ is filled only when the resize succeeds, so a refused one leaves nothing to undo.
    if (now > kPipeBytes && fcntl(fd, F_SETPIPE_SZ, kPipeBytes) >= 0) saved_ = now;
  } else if (isatty(fd)) {
    kind_ = Kind::kTerminal;
  }
  // An owned descriptor keeps its bound: with saved_ empty, restore() returns at once.
  if (!borrowed) saved_.reset();
}

void OutputQueue::restore() {
  if (!saved_) return;
  switch (kind_) {
    case Kind::kTcp:
      set_socket_option(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, *saved_);
      break;
    case Kind::kUnix:
      set_socket_option(fd_, SOL_SOCKET, SO_SNDBUF, *saved_);
      break;
    case Kind::kPipe:
      fcntl(fd_, F_SETPIPE_SZ, *saved_);
      break;
    case Kind::kTerminal:
    case Kind::kOther:
      break;
  }
  saved_.reset();
}

void OutputQueue::discard() const {
  if (kind_ == Kind::kTerminal) tcflush(fd_, TCOFLUSH);
}

}  // namespace zolt
