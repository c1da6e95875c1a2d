// One caller's byte stream, as the serial drivers see it. Every operation is
// non-blocking: a read takes what is there, a write takes what fits (a short
// write is for the caller to retry, never a failure).
//
// Hang-up model, the same for every kind of connection: end of file, a poll
// reporting POLLHUP or POLLERR, a write failing with EPIPE or ECONNRESET, a
// SIGHUP to the process, and on a serial line a dropped DCD. Once hung up a
// connection stays hung up. SIGPIPE never ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace zolt {

// Rate and framing of a serial line.
struct LineSettings {
  int32_t rate = 0;
  char parity = 'N';  // 'N', 'O' or 'E'
  uint8_t data_bits = 8;
  uint8_t stop_bits = 1;
  bool operator==(const LineSettings&) const = default;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Up to into.size() bytes; 0 when nothing is there now or the line is gone.
  virtual size_t read_some(std::span<uint8_t> into) = 0;
  // As many bytes as fit now; 0 when none fit or the line is gone.
  virtual size_t write_some(std::span<const uint8_t> bytes) = 0;

  // A file descriptor that becomes readable when bytes arrive or the line
  // hangs up (for Clock::wait), or -1.
  virtual int wait_handle() const = 0;
  // The descriptor that becomes writable when the line takes more output
  // (for Clock::wait_writable), or -1.
  virtual int write_handle() const { return wait_handle(); }

  // True once the caller is gone. Cheap: the state follows the results of
  // reads and writes and is re-checked by a poll at most every few ms.
  virtual bool hung_up() = 0;
  // Whether the line's going away always wakes a wait on wait_handle(), so
  // that a sleeping door need not wake to test the carrier. Not so on a
  // serial line, whose carrier can drop without a byte or a hang-up.
  virtual bool drop_wakes_wait() const { return wait_handle() >= 0 && !is_serial_line(); }
  // How many bytes of output the drivers may gather before they write
  // them: a socket takes one large write far more cheaply than many small
  // ones, so its queue may grow to this size whatever the door asked for;
  // 0 keeps the size the door asked for (a serial line takes its bytes as
  // the wire does).
  virtual size_t output_gathering() const { return 0; }
  // Re-checks the line now (after a wait, when a fresh answer matters).
  virtual void check_line() {}
  // Drops the output the system still holds for the line, where the
  // system lets it (a terminal's output queue): for a stop key. What the
  // connection itself holds back stays, so that the line's protocol and
  // characters stay whole.
  virtual void discard_output() {}
  // Carrier detect: the line is up. On sockets, pipes and ptys this is
  // "not hung up"; a serial line adds its DCD.
  virtual bool carrier() { return !hung_up(); }

  // Serial lines only: the line's rate and framing, and its modem outputs.
  virtual bool is_serial_line() const { return false; }
  virtual std::optional<LineSettings> line_settings() const { return std::nullopt; }
  virtual bool set_line_settings(const LineSettings&) { return false; }
  virtual void set_modem(bool /*dtr*/, bool /*rts*/) {}
};

// Opens the connection a ZOLT_COM<n> value names:
//   stdio              read standard input, write standard output
//   tcp:HOST:PORT      listen on HOST:PORT and take the first caller (an
//                      empty HOST or "*" listens on every address)
//   connect:HOST:PORT  connect out to HOST:PORT, where the BBS waits (an
//                      empty HOST or "*" is this machine)
//   fd:N               descriptor N, opened and handed over by the BBS: a
//                      connected socket or a terminal (left open at the end)
//   /PATH              a serial device (/dev/ttyS0, /dev/ttyUSB0), opened in
//                      raw mode; its DCD is the carrier when the line
//                      reports modem status
// An IPv6 HOST goes in brackets ([::1]:2323). Options follow after commas,
// in any order:
//   ,telnet            speak telnet to the caller (negotiation, IAC
//                      escaping, CR NUL and CR LF in as CR)
//   ,utf8              the caller's terminal is UTF-8: code page 437 out as
//                      UTF-8, UTF-8 in as code page 437 (above telnet when
//                      both are given)
//   ,nodcd             a serial line (/PATH or fd:N) without DCD: the
//                      carrier is up until the line hangs up
// An unknown or repeated option is an error. On failure the result is empty
// and `error` says why, beginning with the name. The name is taken apart
// first (describe_line), then the line it describes is opened (open_line).
std::unique_ptr<Connection> open_connection(const std::string& name, std::string& error);

// A line's name taken apart.
struct LineDescription {
  enum class Kind { Stdio, Tcp, Dial, Descriptor, Device };
  Kind kind = Kind::Stdio;
  std::string host, port;  // tcp: and connect: (an empty host for "*")
  int fd = -1;             // fd:
  std::string device;      // a device path
  bool telnet = false, utf8 = false, nodcd = false;
};
// The line a name describes; nothing, with `error` beginning with the
// name, for a name of none of the forms or with a wrong option.
std::optional<LineDescription> describe_line(const std::string& name, std::string& error);
// Opens the line, the filters its options ask for stacked on it; empty,
// with `error` set, on failure.
std::unique_ptr<Connection> open_line(const LineDescription& line, std::string& error);

using ConnectionFactory = std::function<std::unique_ptr<Connection>(const std::string& name, std::string& error)>;

}  // namespace zolt
