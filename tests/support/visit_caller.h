// The caller's end of a player run, for end-to-end tests over every kind of
// line: one descriptor (a socket or a pty master) that the test reads and
// writes, the caller-side decoding of what arrives (telnet commands taken
// out, UTF-8 turned back into code page 437) and the caller's screen in
// libvterm. Every wait sleeps in poll() and is bounded, so a broken door
// fails the test instead of hanging it.
#pragma once

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "support/loopback.h"
#include "support/vterm_screen.h"

namespace zolt::testing {

// One end of the caller's line: any descriptor that reads and writes the
// door's bytes. Writes to a socket never raise SIGPIPE.
class LineEnd {
 public:
  LineEnd() = default;
  LineEnd(const LineEnd&) = delete;
  LineEnd& operator=(const LineEnd&) = delete;
  ~LineEnd() { hang_up(); }

  void adopt(int fd) {
    hang_up();
    fd_ = fd;
    ended_ = false;
  }
  bool open() const { return fd_ >= 0; }
  // The door's end is gone (end of file, or EIO on a pty master).
  bool ended() const { return ended_; }

  bool send_bytes(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) n = write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // What has arrived, waiting up to `limit_ms` for the first byte; empty
  // when nothing came or the line has ended.
  std::string receive_some(int limit_ms) {
    if (fd_ < 0 || ended_) return {};
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, limit_ms) <= 0) return {};
    char buf[65536];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
    return {};
  }

  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool ended_ = false;
};

// The caller's telnet decoder (RFC 854, 855): data bytes out, commands and
// subnegotiations recorded. Table-driven; the state survives between chunks.
class TelnetDecoder {
 public:
  static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;

  struct Command {
    uint8_t verb;  // kWill, kWont, kDo or kDont
    uint8_t option;
    bool operator==(const Command&) const = default;
  };

  std::string decode(std::string_view chunk) {
    std::string data;
    for (char c : chunk) step(static_cast<uint8_t>(c), data);
    return data;
  }

  const std::vector<Command>& commands() const { return commands_; }
  bool saw(uint8_t verb, uint8_t option) const {
    for (const Command& c : commands_)
      if (c == Command{verb, option}) return true;
    return false;
  }
  // IAC followed by a byte that opens no command: an output byte 255 that
  // was not doubled.
  int stray_iacs() const { return stray_iacs_; }

 private:
  enum State : uint8_t { kText, kCmd, kOpt, kSub, kSubCmd, kStates };
  enum Action : uint8_t { kKeep, kDrop, kVerb, kNote, kStray };
  struct Step {
    State next;
    Action action;
  };
  // Byte classes: 0 IAC, 1 a verb (WILL..DONT), 2 SB, 3 SE, 4 another
  // command (241-249), 5 anything else.
  static int byte_class(uint8_t b) {
    if (b == kIac) return 0;
    if (b >= kWill && b <= kDont) return 1;
    if (b == kSb) return 2;
    if (b == kSe) return 3;
    if (b > kSe && b < kSb) return 4;
    return 5;
  }
  // One row a state (text, after IAC, after a verb, in a subnegotiation,
  // after IAC in one), one column a byte class.
  // clang-format off
  static constexpr Step kTable[kStates][6] = {
      // IAC              verb             SB               SE               command          other
      {{kCmd, kDrop},   {kText, kKeep},  {kText, kKeep},  {kText, kKeep},  {kText, kKeep},  {kText, kKeep}},
      {{kText, kKeep},  {kOpt, kVerb},   {kSub, kDrop},   {kText, kDrop},  {kText, kDrop},  {kText, kStray}},
      {{kText, kNote},  {kText, kNote},  {kText, kNote},  {kText, kNote},  {kText, kNote},  {kText, kNote}},
      {{kSubCmd, kDrop},{kSub, kDrop},   {kSub, kDrop},   {kSub, kDrop},   {kSub, kDrop},   {kSub, kDrop}},
      {{kSub, kDrop},   {kSub, kDrop},   {kSub, kDrop},   {kText, kDrop},  {kSub, kDrop},   {kSub, kDrop}},
  };
  // clang-format on

  void step(uint8_t b, std::string& data) {
    const Step s = kTable[state_][byte_class(b)];
    switch (s.action) {
      case kKeep:
        data += static_cast<char>(b);
        break;
      case kVerb:
        verb_ = b;
        break;
      case kNote:
        commands_.push_back({verb_, b});
        break;
      case kStray:
        ++stray_iacs_;
        data += static_cast<char>(b);
        break;
      case kDrop:
        break;
    }
    state_ = s.next;
  }

  State state_ = kText;
  uint8_t verb_ = 0;
  std::vector<Command> commands_;
  int stray_iacs_ = 0;
};

// A UTF-8 terminal's view of the stream, as code page 437 bytes for the
// screen: each character becomes the byte with its glyph ('?' without one).
// A sequence split between chunks completes in a later chunk.
class Utf8Decoder {
 public:
  std::string decode(std::string_view chunk) {
    std::string out;
    for (char c : chunk) {
      auto b = static_cast<uint8_t>(c);
      if (need_ > 0 && (b & 0xC0) == 0x80) {
        cp_ = (cp_ << 6) | (b & 0x3F);
        if (--need_ == 0) emit(out);
        continue;
      }
      if (need_ > 0) {  // a sequence cut short
        ++malformed_;
        need_ = 0;
        out += '?';
      }
      if (b < 0x80) {
        out += c;
      } else if ((b & 0xE0) == 0xC0) {
        start(b & 0x1F, 1);
      } else if ((b & 0xF0) == 0xE0) {
        start(b & 0x0F, 2);
      } else if ((b & 0xF8) == 0xF0) {
        start(b & 0x07, 3);
      } else {
        ++malformed_;
        out += '?';
      }
    }
    return out;
  }
  int malformed() const { return malformed_; }

 private:
  void start(uint32_t bits, int need) {
    cp_ = bits;
    need_ = need;
  }
  void emit(std::string& out) {
    int b = unicode_to_cp437(static_cast<char32_t>(cp_));
    out += b < 0 ? '?' : static_cast<char>(b);
  }

  uint32_t cp_ = 0;
  int need_ = 0;
  int malformed_ = 0;
};

// Splits the stream at each ESC [2J: every piece but the first begins
// with the clear; a clear split between two chunks is held back until it
// is whole.
class ClearSplitter {
 public:
  static constexpr std::string_view kClear = "\x1b[2J";

  std::vector<std::string> split(std::string_view chunk) {
    std::string in = held_ + std::string(chunk);
    held_.clear();
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < in.size(); ++i) {
      if (in.compare(i, kClear.size(), kClear) == 0) {
        pieces.emplace_back(kClear);
        i += kClear.size() - 1;
      } else if (in.size() - i < kClear.size() && kClear.starts_with(std::string_view(in).substr(i))) {
        held_ = in.substr(i);
        break;
      } else {
        pieces.back() += in[i];
      }
    }
    return pieces;
  }

 private:
  std::string held_;
};

// BBS terminals (as ANSI.SYS) home the cursor on ESC [2J; libvterm, as a
// VT100, does not. Adds the home move after each clear.
class BbsClearFix {
 public:
  std::string apply(std::string_view chunk) {
    std::vector<std::string> pieces = splitter_.split(chunk);
    std::string out = pieces[0];
    for (size_t i = 1; i < pieces.size(); ++i)
      out += std::string(ClearSplitter::kClear) + "\x1b[H" + pieces[i].substr(ClearSplitter::kClear.size());
    return out;
  }

 private:
  ClearSplitter splitter_;
};

// The caller's terminal: its height, and whether it homes the cursor on
// ESC [2J (ANSI-BBS terminals) or leaves it (VT100 and xterm types).
struct CallerTerminal {
  int rows = kScreenRows;
  bool homes_on_clear = true;
};

// The caller: the line, its decoders as the line's options ask, the bytes
// as they came (`raw`) and as the door wrote them (`data`, code page 437),
// and the screen.
class VisitCaller {
 public:
  VisitCaller(bool telnet, bool utf8, CallerTerminal terminal = {})
      : telnet_(telnet), utf8_(utf8), terminal_(terminal), screen_(terminal.rows) {}

  LineEnd& line() { return line_; }
  const std::string& raw() const { return raw_; }
  const std::string& data() const { return data_; }
  const TelnetDecoder& telnet() const { return telnet_decoder_; }
  const Utf8Decoder& utf8() const { return utf8_decoder_; }
  const VtermScreen& screen() const { return screen_; }
  // The screen (UTF-8 text) as it was right before each clear.
  const std::vector<std::string>& pages() const { return pages_; }

  // Reads until `text` shows on the screen; false after `limit_ms`
  // without it, or when the line ends first.
  bool wait_for(std::string_view text, int limit_ms = 10000) {
    const int64_t deadline = now_ms() + limit_ms;
    for (;;) {
      if (screen_.text().find(text) != std::string::npos) return true;
      int64_t left = deadline - now_ms();
      if (left <= 0 || line_.ended()) return false;
      take(line_.receive_some(static_cast<int>(left < 50 ? left : 50)));
    }
  }

  bool send(std::string_view bytes) { return line_.send_bytes(bytes); }

 private:
  void take(const std::string& chunk) {
    if (chunk.empty()) return;
    raw_ += chunk;
    std::string d = telnet_ ? telnet_decoder_.decode(chunk) : chunk;
    if (utf8_) d = utf8_decoder_.decode(d);
    data_ += d;
    std::vector<std::string> pieces = splitter_.split(d);
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) {
        pages_.push_back(screen_.utf8_text());
        if (terminal_.homes_on_clear) pieces[i].insert(ClearSplitter::kClear.size(), "\x1b[H");
      }
      screen_.feed(pieces[i]);
    }
  }

  bool telnet_;
  bool utf8_;
  CallerTerminal terminal_;
  LineEnd line_;
  TelnetDecoder telnet_decoder_;
  Utf8Decoder utf8_decoder_;
  ClearSplitter splitter_;
  VtermScreen screen_;
  std::string raw_;
  std::string data_;
  std::vector<std::string> pages_;
};

}  // namespace zolt::testing
