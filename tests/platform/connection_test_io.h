// Text in and out of a Connection and of a raw descriptor, for the
// connection tests. Every wait sleeps in poll() and is bounded, so a broken
// line fails a test instead of hanging it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/line/connection.h"

namespace zolt::testing {

inline std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// One read of up to `room` bytes.
inline std::string read_text(Connection& c, size_t room = 256) {
  std::array<uint8_t, 4096> buf;
  size_t n = c.read_some(std::span<uint8_t>(buf.data(), room < buf.size() ? room : buf.size()));
  return std::string(reinterpret_cast<const char*>(buf.data()), n);
}

// Reads whatever is there now, `room` bytes at a time, until a read gives
// nothing.
inline std::string read_all(Connection& c, size_t room = 256) {
  std::string got;
  for (int i = 0; i < 100000; ++i) {
    std::string part = read_text(c, room);
    if (part.empty()) break;
    got += part;
  }
  return got;
}

inline size_t write_text(Connection& c, std::string_view text) { return c.write_some(bytes_of(text)); }

// Sleeps on the connection's handle until `want` bytes came, the line hung
// up, or about five seconds passed.
inline std::string read_until(Connection& c, size_t want) {
  std::string got;
  for (int i = 0; i < 500 && got.size() < want; ++i) {
    got += read_text(c);
    if (got.size() >= want || c.hung_up()) break;
    pollfd p{c.wait_handle(), POLLIN, 0};
    poll(&p, 1, 10);
    c.check_line();
  }
  return got;
}

// Sleeps until the line hangs up (reading what still comes) or about five
// seconds passed; true when it hung up.
inline bool wait_for_hang_up(Connection& c) {
  for (int i = 0; i < 500; ++i) {
    read_text(c);
    c.check_line();
    if (c.hung_up()) return true;
    pollfd p{c.wait_handle(), POLLIN, 0};
    poll(&p, 1, 10);
  }
  return false;
}

// Up to `want` bytes from a descriptor, within about five seconds.
inline std::string read_fd(int fd, size_t want) {
  std::string got;
  for (int i = 0; i < 500 && got.size() < want; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[256];
    size_t room = want - got.size() < sizeof buf ? want - got.size() : sizeof buf;
    ssize_t n = read(fd, buf, room);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

inline bool write_fd(int fd, std::string_view text) {
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace zolt::testing
