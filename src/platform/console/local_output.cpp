/*
 * Writes to a descriptor without waiting for its reader, except in drain(), which waits up to a
 * limit. New bytes join queue_ as far as limit_ allows, and flush_some() passes the unsent part to
 * try_write(). sent_ marks the part already written, which is erased once the whole queue is out.
 * gone_ is never reset; from then on bytes are only counted as dropped.
 */
#include "platform/console/local_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace zolt {

LocalOutput::LocalOutput(int fd, size_t limit) : fd_(fd), limit_(limit) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    gone_ = true;
    return;
  }
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    kind_ = Kind::File;
  } else if (S_ISSOCK(st.st_mode)) {
    kind_ = Kind::Socket;
  } else {
    // A description of its own, so that the descriptor's own blocking mode
    // (shared with whoever else holds it) stays as it is.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // If this fails, own_fd_ stays -1 and try_write() polls fd_ before each write.
    own_fd_ = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
}

LocalOutput::~LocalOutput() {
  if (own_fd_ >= 0) ::close(own_fd_);
}

long LocalOutput::try_write(const char* data, size_t n) {
  for (;;) {
    ssize_t r = -1;
    switch (kind_) {
      case Kind::File:
        r = ::write(fd_, data, n);
        break;
      case Kind::Socket:
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
        r = ::send(fd_, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        break;
      case Kind::Stream:
        if (own_fd_ >= 0) {
          r = ::write(own_fd_, data, n);
        } else {
          // No description of its own: write only when the descriptor says
          // it takes something, and no more than a pipe takes at once.
          pollfd p{fd_, POLLOUT, 0};
          if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) return (p.revents & (POLLERR | POLLHUP)) ? -1 : 0;
          r = ::write(fd_, data, std::min<size_t>(n, 512));
        }
        break;
    }
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    // Zero keeps the bytes queued for a later try; other errors mark the reader as gone.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void LocalOutput::drop_all() {
  // Only the unsent part counts: with 1000 bytes queued and 400 sent, 600 are added.
  dropped_ += queue_.size() - sent_;
  queue_.clear();
  sent_ = 0;
}

void LocalOutput::flush_some() {
  while (!gone_ && sent_ < queue_.size()) {
    const long n = try_write(queue_.data() + sent_, queue_.size() - sent_);
    if (n < 0) gone_ = true;
    if (n <= 0) break;
    sent_ += static_cast<size_t>(n);
  }
  if (gone_) drop_all();
  if (sent_ == queue_.size()) {
    queue_.clear();
    sent_ = 0;
  }
}

void LocalOutput::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (gone_) {
    dropped_ += bytes.size();
    return;
  }
  // With a limit of 100 and 70 queued, a write of 50 keeps its first 30 bytes and drops 20.
  const size_t room = limit_ > queued() ? limit_ - queued() : 0;
  const size_t taken = std::min(room, bytes.size());
  queue_.append(bytes.substr(0, taken));
  dropped_ += bytes.size() - taken;
  flush_some();
}

void LocalOutput::drain(int limit_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  flush_some();
  while (!gone_ && queued() > 0) {
    // Recomputed each round from one deadline, so partial writes do not extend the total wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{wait_fd(), POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    flush_some();
  }
  // Adds nothing to the count when everything was taken.
  drop_all();
}

}  // namespace zolt
