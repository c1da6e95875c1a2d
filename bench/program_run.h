// What the benchmarks of the built program share: the clock their figures
// are read on, a sample board of their own, and the caller's end of a
// loopback TCP line. Every wait sleeps in poll() and is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "sample_lord.h"
#include "support/tcp_test_peer.h"

namespace zolt::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A board of its own under the temporary directory, removed at the end.
struct Board {
  std::filesystem::path root;
  explicit Board(const std::string& what) {
    std::random_device random;
    root = std::filesystem::temp_directory_path() / ("zolt-" + what + "-" + std::to_string(random()));
  }
  ~Board() { std::filesystem::remove_all(root); }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // An installed sample board with `igm_entries` places and `players`.
  bool make(int igm_entries, int players) {
    std::filesystem::remove_all(root);
    sample::SampleOptions options;
    options.installed = true;
    options.igm_entries = igm_entries;
    options.players = players;
    return sample::make_sample_board(root.string(), options).empty();
  }
  // The node's drop file as LORD writes it for a new call; players 0 and 1
  // are alive.
  void give_the_call_time(int node) const {
    std::ofstream(root / "LORD" / ("INFO." + std::to_string(node)), std::ios::binary | std::ios::trunc)
        << sample::drop_file_text(node % 2, "Node" + std::to_string(node), 60, 1);
  }
};

// The caller's end: reads until a text has come, looking only at what is
// new and a little before it, so that megabytes cost no rescans. What came
// after the text stays for the next read.
class Caller {
 public:
  // Dials the door's listener (again every millisecond while the program
  // starts), for up to 10 s.
  bool dial(int port) { return peer_.dial(port, 10000, 1); }
  bool send(std::string_view text) { return peer_.send_text(text); }
  void hang_up() {
    peer_.hang_up();
    window_.clear();
  }

  // The bytes received until `text` came; -1 when it did not come within
  // `limit_ms` or the line ended first.
  int64_t bytes_until(std::string_view text, int limit_ms = 30000) {
    const auto start = Clock::now();
    int64_t received = 0;
    for (;;) {
      if (const size_t at = window_.find(text); at != std::string::npos) {
        window_.erase(0, at + text.size());
        return received;
      }
      if (window_.size() > text.size()) window_.erase(0, window_.size() - text.size());
      const int left = limit_ms - static_cast<int>(ms_since(start));
      if (left <= 0 || peer_.ended()) return -1;
      const std::string more = peer_.receive_some(left);
      received += static_cast<int64_t>(more.size());
      window_ += more;
    }
  }
  // True once `text` has come within `limit_ms`.
  bool read_until(std::string_view text, int limit_ms = 30000) { return bytes_until(text, limit_ms) >= 0; }
  // True once the other end has closed the line within `limit_ms`, what
  // came before it read and thrown away.
  bool read_to_end(int limit_ms = 30000) {
    const auto start = Clock::now();
    while (!peer_.ended()) {
      const int left = limit_ms - static_cast<int>(ms_since(start));
      if (left <= 0) return false;
      peer_.receive_some(left);
    }
    window_.clear();
    return true;
  }

 private:
  testing::TcpTestPeer peer_;
  std::string window_;
};

}  // namespace zolt::bench
