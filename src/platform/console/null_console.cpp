#include "platform/console/null_console.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/line/line_signals.h"

namespace zolt {

namespace {

bool is_pipe_or_file(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode);
}

}  // namespace

NullConsole::NullConsole(bool caller_on_stdio, int input_fd, int output_fd) {
  if (caller_on_stdio) return;
  if (is_pipe_or_file(input_fd)) input_fd_ = input_fd;
  output_fd_ = output_fd;
  if (output_fd_ >= 0) out_ = std::make_unique<LocalOutput>(output_fd_);
}

void NullConsole::write_out(std::string_view text) {
  if (!out_) return;
  if (text.empty()) {
    out_->flush_some();
    return;
  }
  line_ended_ = text.back() == '\n';
  out_->write(text);
}

// While output runs, whole lines are gathered and written in pieces of a
// few kilobytes (or after a few milliseconds), not one write per present;
// a key wait writes everything at once, so a prompt shows before its answer.
void NullConsole::present(const TextScreen& screen, bool urgent) {
  stream_.hand_out_into(pending_, screen, urgent);
  const int64_t now = coarse_monotonic_ms();
  if (!urgent && pending_.size() < kGatherBytes && now - last_write_ms_ < kGatherMs) return;
  last_write_ms_ = now;
  write_out(pending_);
  pending_.clear();
}

void NullConsole::finish(const TextScreen& last, bool) {
  stream_.hand_out_into(pending_, last, true);
  write_out(pending_);
  pending_.clear();
  // A prompt left open gets its line ended, so what follows starts afresh.
  if (!line_ended_) write_out("\n");
  // A reader gets a moment to take the rest; the run does not wait longer.
  if (out_) out_->drain(kFinishDrainMs);
}

// Takes what standard input has now, without blocking, when the gate lets
// the console look. A 0 is held back until its scan code is there, so a
// reader never sees half an extended key.
void NullConsole::fill() {
  if (input_fd_ < 0 || !gate_.due()) return;
  while (input_fd_ >= 0) {
    pollfd p{input_fd_, POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    uint8_t buf[256];
    ssize_t n = ::read(input_fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // End of input (or an error): stop waiting on it, so an idle door
      // does not wake on a descriptor that stays readable for ever.
      input_fd_ = -1;
      zero_pending_ = false;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      uint8_t b = buf[i];
      if (zero_pending_) {
        keys_.push_back(0);
        keys_.push_back(b);
        zero_pending_ = false;
      } else if (b == 0) {
        zero_pending_ = true;
      } else {
        keys_.push_back(b);
      }
    }
    // Looked at again at once: the end of input may be next.
  }
}

bool NullConsole::exhausted() const {
  // Input that is off from the start (a terminal, the caller's stdio) is
  // as ended as input that reached its end; a SIGHUP ends the session.
  return keys_.empty() && (input_fd_ < 0 || hangup_signal_received());
}

bool NullConsole::key_pressed() {
  if (keys_.empty()) fill();
  return !keys_.empty();
}

uint8_t NullConsole::read_key() {
  if (keys_.empty()) fill();
  if (keys_.empty()) return 0;
  uint8_t k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace zolt
