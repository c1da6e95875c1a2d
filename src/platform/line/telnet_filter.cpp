#include "platform/line/telnet_filter.h"

#include <libtelnet.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/line/connection_filter.h"

namespace zolt {

namespace {

constexpr uint8_t kIac = TELNET_IAC;
constexpr uint8_t kCr = '\r';

// What the door agrees to when the client asks: it echoes, suppresses
// go-ahead and sends binary; it takes the client's binary and
// suppress-go-ahead. The client echoing the door's output would double it,
// so that is refused like every option not listed.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Raw bytes taken from the line per read.
constexpr size_t kRawRead = 4096;
// Raw bytes one read may go through while they turn out to be commands
// only (and the line has more); past that, a flood of commands gives the
// door its turn back with nothing read.
constexpr size_t kCommandsPerRead = 65536;

class TelnetConnection final : public ConnectionFilter {
 public:
  explicit TelnetConnection(std::unique_ptr<Connection> line)
      : ConnectionFilter(std::move(line)), telnet_(telnet_init(kOptions, on_event, 0, this)) {
    if (telnet_) {
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
      telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    }
    out_.flush(*line_);
  }
  ~TelnetConnection() override {
    if (telnet_) telnet_free(telnet_);
  }
  TelnetConnection(const TelnetConnection&) = delete;
  TelnetConnection& operator=(const TelnetConnection&) = delete;

  bool ready() const { return telnet_ != nullptr; }

  // Data never outgrows the raw bytes it came in (commands only shrink),
  // so a raw read of at most into.size() bytes fits. A read that found
  // only commands reads on while the line has more, so 0 means nothing is
  // there now (and the wait handle tells the truth).
  size_t read_some(std::span<uint8_t> into) override {
    if (into.empty()) return 0;
    into_ = into;
    produced_ = 0;
    const size_t want = std::min(into.size(), raw_.size());
    for (size_t consumed = 0; consumed < kCommandsPerRead;) {
      size_t n = line_->read_some(std::span<uint8_t>(raw_.data(), want));
      if (n == 0) break;
      consumed += n;
      telnet_recv(telnet_, reinterpret_cast<const char*>(raw_.data()), n);
      if (produced_ > 0 || n < want) break;
    }
    into_ = {};
    out_.flush(*line_);  // answers to the client's negotiation
    return produced_;
  }

  size_t write_some(std::span<const uint8_t> bytes) override {
    return out_.write(*line_, bytes, [this](auto in, auto form, auto ends) { return escape(in, form, ends); });
  }

 private:
  static void on_event(telnet_t*, telnet_event_t* event, void* self) {
    static_cast<TelnetConnection*>(self)->handle(*event);
  }

  void handle(const telnet_event_t& event) {
    switch (event.type) {
      case TELNET_EV_DATA:
        take_data({reinterpret_cast<const uint8_t*>(event.data.buffer), event.data.size});
        break;
      case TELNET_EV_SEND:
        send_bytes({reinterpret_cast<const uint8_t*>(event.data.buffer), event.data.size});
        break;
      default:
        // Negotiation outcomes, commands, subnegotiations and protocol
        // warnings need nothing more: the answers went out as SEND.
        break;
    }
  }

  // The client's Enter arrives as CR NUL or CR LF (RFC 854); the byte after
  // a CR is dropped when it is one of those, even in a later read.
  void take_data(std::span<const uint8_t> data) {
    for (uint8_t b : data) {
      bool after_cr = after_cr_;
      after_cr_ = b == kCr;
      if (after_cr && (b == 0 || b == '\n')) continue;
      // Only a stream the client compressed on its own can inflate past the
      // raw bytes; what does not fit is dropped, never written past `into`.
      if (produced_ < into_.size()) into_[produced_++] = b;
    }
  }

  // The library doubles IAC; `ends` follows the same rule.
  size_t escape(std::span<const uint8_t> in, std::span<uint8_t> form, std::span<uint16_t> ends) {
    size_t end = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      end += in[i] == kIac ? 2U : 1U;
      ends[i] = static_cast<uint16_t>(end);
    }
    form_ = form;
    form_length_ = 0;
    telnet_send(telnet_, reinterpret_cast<const char*>(in.data()), in.size());
    form_ = {};
    return form_length_;
  }

  void send_bytes(std::span<const uint8_t> bytes) {
    if (form_.empty()) {
      out_.queue(bytes);
      return;
    }
    size_t n = std::min(bytes.size(), form_.size() - form_length_);
    std::memcpy(form_.data() + form_length_, bytes.data(), n);
    form_length_ += n;
  }

  telnet_t* telnet_;
  std::array<uint8_t, kRawRead> raw_{};
  // Where the data of the read in progress goes.
  std::span<uint8_t> into_;
  size_t produced_ = 0;
  bool after_cr_ = false;
  // Where the escaped form of the write in progress goes; empty outside a
  // write, when the library's bytes are protocol answers to queue.
  std::span<uint8_t> form_;
  size_t form_length_ = 0;
};

}  // namespace

std::unique_ptr<Connection> with_telnet(std::unique_ptr<Connection> line) {
  auto conn = std::make_unique<TelnetConnection>(std::move(line));
  if (!conn->ready()) return nullptr;
  return conn;
}

}  // namespace zolt
