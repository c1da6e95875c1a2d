// The `none` front end: for runs without a usable local terminal (a door
// started by a service, a test, a script). It draws nothing: the screen's
// text goes to standard output as a stream of lines (see text_stream.h),
// every line and prompt once, in the order the screen was written; whole
// lines as the screen is presented, the line begun so far on a key wait
// and at the end. Standard output is written without blocking: when
// nobody reads it, what does not fit in a bounded buffer is dropped
// (dropped_output) and the door goes on. Standard-output lines reach it through the screen like
// everything else, so they are not written twice. Its keyboard
// reads raw DOS key bytes from standard input when that is a pipe or a
// regular file, so sysop keys can be scripted: a zero byte followed by a
// scan code is an extended key (for example "\0\x3B" is F1).
//
// When the caller's connection is on standard input/output, the front end
// leaves both alone: nothing local is written to the caller, and the
// caller's bytes are not taken for sysop keys.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/key_look_gate.h"
#include "platform/console/local_output.h"
#include "platform/console/text_stream.h"
#include "platform/keyboard.h"

namespace zolt {

class NullConsole final : public ConsoleFrontEnd, public Keyboard {
 public:
  // `input_fd` / `output_fd`: the descriptors standing for standard input
  // and output (tests pass pipes). `caller_on_stdio` turns both off.
  explicit NullConsole(bool caller_on_stdio = false, int input_fd = 0, int output_fd = 1);

  void present(const TextScreen& screen, bool urgent) override;
  void stdout_line(std::string_view) override {}
  void bell(int, int) override {}
  bool streams_text() const override { return output_fd_ >= 0; }
  bool draws_screen() const override { return false; }
  void screen_byte(const TextScreen& screen, uint8_t b) override { stream_.before_byte(screen, b); }
  void screen_glyphs(const TextScreen& screen, const uint8_t* glyphs, size_t n) override {
    stream_.before_glyphs(screen, glyphs, n);
  }
  void screen_clearing(const TextScreen& screen) override { stream_.before_clear(screen); }
  // Hands out what is left of the stream; the last screen is not printed
  // again, since the stream carried it already.
  void finish(const TextScreen& last, bool print_text) override;
  uint64_t dropped_output() const override { return out_ ? out_->dropped() : 0; }

  bool key_pressed() override;
  uint8_t read_key() override;
  // The input descriptor while keys may still come; -1 at end of input, for
  // a terminal or when input is off.
  int wait_handle() const override { return input_fd_; }
  bool exhausted() const override;
  void woke() override { gate_.woke(); }

 private:
  void fill();
  void write_out(std::string_view text);

  int input_fd_ = -1;
  int output_fd_ = -1;
  // Standard output, written without blocking (see local_output.h).
  std::unique_ptr<LocalOutput> out_;
  std::deque<uint8_t> keys_;
  TextStream stream_;
  std::string pending_;  // handed out, not yet written
  int64_t last_write_ms_ = 0;
  static constexpr size_t kGatherBytes = 65536;
  static constexpr int64_t kGatherMs = 20;
  static constexpr int kFinishDrainMs = 2000;
  bool line_ended_ = true;     // what was written so far ends with a newline
  bool zero_pending_ = false;  // a 0 whose scan code has not arrived yet
  KeyLookGate gate_;
};

}  // namespace zolt
