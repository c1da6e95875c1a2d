// A connection held in memory, for tests. Copies share one line: the test
// keeps a copy and hands another to the code under test, then plays the
// caller through its own copy (bytes the caller sends, what the door wrote,
// the hang-up switch, how much one write may take).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/line/connection.h"

namespace zolt {

class MemoryConnection final : public Connection {
 public:
  static constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

  MemoryConnection();

  // The caller's side.
  void send_from_caller(std::string_view bytes);
  // Bytes the caller sends once the door has written `after_written` bytes
  // in all (a key pressed at that point of the output); in order after what
  // was sent before.
  void send_when_written(size_t after_written, std::string_view bytes);
  size_t unread() const;               // bytes sent by the caller, not yet read
  const std::string& written() const;  // everything the door wrote, in order
  std::string take_written();          // written() and forget it
  void hang_up();
  // Bytes one write may take: kUnlimited (the default), a small number to
  // force short writes, 0 for a caller that takes nothing (a full line).
  void set_write_limit(size_t bytes);
  void set_line(std::optional<LineSettings> line);  // makes it a serial line
  void set_dcd(bool on);                            // serial lines only; dropping it hangs up
  bool dtr() const;
  bool rts() const;
  int read_calls() const;
  int write_calls() const;

  // Connection
  size_t read_some(std::span<uint8_t> into) override;
  size_t write_some(std::span<const uint8_t> bytes) override;
  int wait_handle() const override { return -1; }
  bool hung_up() override;
  bool is_serial_line() const override;
  std::optional<LineSettings> line_settings() const override;
  bool set_line_settings(const LineSettings& settings) override;
  void set_modem(bool dtr, bool rts) override;

 private:
  struct Line {
    std::deque<uint8_t> from_caller;
    std::deque<std::pair<size_t, std::string>> later;  // send_when_written
    std::string written;
    size_t written_total = 0;
    bool hung_up = false;
    size_t write_limit = kUnlimited;
    std::optional<LineSettings> settings;
    bool dtr = true;
    bool rts = true;
    int read_calls = 0;
    int write_calls = 0;
  };
  std::shared_ptr<Line> line_;
};

}  // namespace zolt
