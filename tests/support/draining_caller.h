// A caller on a loopback TCP line, in a thread of its own, that takes
// everything the door sends until the door hangs up (for benchmarks).
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace zolt::testing {

// A caller on the loopback line that takes everything the door sends, in
// a thread of its own, until the door hangs up.
class DrainingCaller {
 public:
  explicit DrainingCaller(int port) : thread_([this, port] { run(port); }) {}
  ~DrainingCaller() {
    if (thread_.joinable()) thread_.join();
  }
  DrainingCaller(const DrainingCaller&) = delete;
  DrainingCaller& operator=(const DrainingCaller&) = delete;

  // Waits for the door's hang-up and gives the bytes received.
  uint64_t finish() {
    if (thread_.joinable()) thread_.join();
    return received_.load();
  }

 private:
  void run(int port) {
    const int fd = dial_loopback(port, 10000);
    if (fd < 0) return;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received_ += static_cast<uint64_t>(n);
    }
    close(fd);
  }

  std::atomic<uint64_t> received_{0};
  std::thread thread_;
};

}  // namespace zolt::testing
