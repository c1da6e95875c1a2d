/*
 * Plays both ends of a connection in memory. Bytes queued for the caller come out through
 * read_some, at once or when enough has been written, and write_some collects what the program
 * sends. Both work on one shared Line, whose hang-up flag makes them return 0.
 */
#include "support/memory_connection.h"

#include <algorithm>

namespace zolt {

MemoryConnection::MemoryConnection() : line_(std::make_shared<Line>()) {}

void MemoryConnection::send_from_caller(std::string_view bytes) {
  for (char c : bytes) line_->from_caller.push_back(static_cast<uint8_t>(c));
}

void MemoryConnection::send_when_written(size_t after_written, std::string_view bytes) {
  line_->later.emplace_back(after_written, std::string(bytes));
}

size_t MemoryConnection::unread() const {
  size_t n = line_->from_caller.size();
  for (const auto& [at, bytes] : line_->later) n += bytes.size();
  return n;
}
const std::string& MemoryConnection::written() const { return line_->written; }

// Leaves written_total alone, so the thresholds of send_when_written still count from the first
// byte written.
std::string MemoryConnection::take_written() {
  std::string out;
  out.swap(line_->written);
  return out;
}

void MemoryConnection::hang_up() { line_->hung_up = true; }
void MemoryConnection::set_write_limit(size_t bytes) { line_->write_limit = bytes; }
void MemoryConnection::set_line(std::optional<LineSettings> line) { line_->settings = line; }
// Raising it again does not clear hung_up.
void MemoryConnection::set_dcd(bool on) {
  if (!on && line_->settings) line_->hung_up = true;  // a dropped DCD is a hang-up
}
bool MemoryConnection::dtr() const { return line_->dtr; }
bool MemoryConnection::rts() const { return line_->rts; }
int MemoryConnection::read_calls() const { return line_->read_calls; }
int MemoryConnection::write_calls() const { return line_->write_calls; }

size_t MemoryConnection::read_some(std::span<uint8_t> into) {
  ++line_->read_calls;
  // Bytes still queued at a hang-up are not delivered, though unread() goes on counting them.
  if (line_->hung_up) return 0;
  // Looks at the front entry only, so order beats threshold: with 10 queued before 5, nothing is
  // released at 7 bytes written and both are at 10.
  while (!line_->later.empty() && line_->later.front().first <= line_->written_total) {
    send_from_caller(line_->later.front().second);
    line_->later.pop_front();
  }
  size_t n = std::min(into.size(), line_->from_caller.size());
  for (size_t i = 0; i < n; ++i) {
    into[i] = line_->from_caller.front();
    line_->from_caller.pop_front();
  }
  return n;
}

size_t MemoryConnection::write_some(std::span<const uint8_t> bytes) {
  ++line_->write_calls;
  if (line_->hung_up) return 0;
  // The limit holds for each call, not in total: at 4, a write of 10 bytes takes 4 and returns 4.
  size_t n = std::min(bytes.size(), line_->write_limit);
  line_->written.append(reinterpret_cast<const char*>(bytes.data()), n);
  line_->written_total += n;
  return n;
}

bool MemoryConnection::hung_up() { return line_->hung_up; }

bool MemoryConnection::is_serial_line() const { return line_->settings.has_value(); }

std::optional<LineSettings> MemoryConnection::line_settings() const { return line_->settings; }

bool MemoryConnection::set_line_settings(const LineSettings& settings) {
  if (!line_->settings) return false;
  line_->settings = settings;
  return true;
}

void MemoryConnection::set_modem(bool dtr, bool rts) {
  line_->dtr = dtr;
  line_->rts = rts;
}

}  // namespace zolt
