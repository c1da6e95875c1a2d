/*
 * Turns a line's name into an open connection in two steps: the text is parsed into a description
 * without touching any device, then the description picks the opener for its kind. Filters are
 * wrapped around the opened line last, so each outer one owns the one inside it. Parsing helpers
 * report plain failure or fill `error`, and an empty result travels up unchanged. Nothing is kept
 * between calls.
 */
#include "platform/line/connection.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/line/connection_dial.h"
#include "platform/line/connection_fd.h"
#include "platform/line/connection_serial.h"
#include "platform/line/connection_stream.h"
#include "platform/line/connection_tcp.h"
#include "platform/line/telnet_filter.h"
#include "platform/line/utf8_filter.h"

namespace zolt {

namespace {

// The views point into `name`'s text, which must outlive them. "tcp::2323,telnet,utf8" gives base
// "tcp::2323" and the options "telnet" and "utf8". A trailing comma yields an empty option, which
// read_options then refuses as unknown.
std::vector<std::string_view> split_options(std::string_view name, std::string_view& base) {
  std::vector<std::string_view> options;
  size_t comma = name.find(',');
  base = name.substr(0, comma);
  while (comma != std::string_view::npos) {
    name.remove_prefix(comma + 1);
    comma = name.find(',');
    options.push_back(name.substr(0, comma));
  }
  return options;
}

// The five-digit cap keeps n at 99999 or less before the range test, so the sum cannot overflow.
// "0" and "65536" fail; leading zeros, as in "00023", pass.
bool valid_port(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  long n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 65535;
}

// "HOST:PORT", "[V6]:PORT", ":PORT" or "*:PORT".
bool split_host_port(std::string_view text, std::string& host, std::string& port) {
  size_t colon;
  // In "[::1]:2323" the bracket closes at index 4, so the host is "::1" and the colon at 5 starts
  // the port. The size test comes before text[close + 1] is read.
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = std::string(text.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = std::string(text.substr(0, colon));
    if (host.find(':') != std::string::npos) return false;  // a bare IPv6 address needs brackets
  }
  // Both spellings of an open host leave here as an empty string, so the openers have one case to
  // handle.
  if (host == "*") host.clear();
  port = std::string(text.substr(colon + 1));
  return valid_port(port);
}

// "N": a descriptor number.
bool parse_descriptor(std::string_view text, int& fd) {
  // Nine digits reach at most 999999999, which fits an int, so the loop below needs no overflow
  // test.
  if (text.empty() || text.size() > 9) return false;
  fd = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    fd = fd * 10 + (c - '0');
  }
  return true;
}

// False with `error` set for an unknown or repeated option.
bool read_options(const std::string& name, const std::vector<std::string_view>& given, LineDescription& line,
                  std::string& error) {
  for (std::string_view option : given) {
    // The pointer serves twice: it says whether the option is known, and the flag behind it
    // records that the option was already given.
    bool* flag = option == "telnet"  ? &line.telnet
                 : option == "utf8"  ? &line.utf8
                 : option == "nodcd" ? &line.nodcd
                                     : nullptr;
    if (!flag) {
      error = name + ": unknown option \"" + std::string(option) + "\" (expected telnet, utf8 or nodcd)";
      return false;
    }
    if (*flag) {
      error = name + ": option \"" + std::string(option) + "\" given twice";
      return false;
    }
    *flag = true;
  }
  return true;
}

}  // namespace

std::optional<LineDescription> describe_line(const std::string& name, std::string& error) {
  using Kind = LineDescription::Kind;
  std::string_view base;
  std::vector<std::string_view> given = split_options(name, base);

  LineDescription line;
  if (base == "stdio") {
    line.kind = Kind::Stdio;
  } else if (base.starts_with("tcp:")) {
    if (!split_host_port(base.substr(4), line.host, line.port)) {
      error = name + ": expected tcp:HOST:PORT with a port from 1 to 65535";
      return std::nullopt;
    }
    line.kind = Kind::Tcp;
  } else if (base.starts_with("connect:")) {
    if (!split_host_port(base.substr(8), line.host, line.port)) {
      error = name + ": expected connect:HOST:PORT with a port from 1 to 65535";
      return std::nullopt;
    }
    line.kind = Kind::Dial;
  } else if (base.starts_with("fd:")) {
    if (!parse_descriptor(base.substr(3), line.fd)) {
      error = name + ": expected fd:N with N a descriptor number";
      return std::nullopt;
    }
    line.kind = Kind::Descriptor;
  } else if (base.starts_with("/")) {
    line.kind = Kind::Device;
    line.device = std::string(base);
  } else {
    error = name + ": unknown connection (expected stdio, tcp:HOST:PORT, connect:HOST:PORT, fd:N or a device path)";
    return std::nullopt;
  }

  if (!read_options(name, given, line, error)) return std::nullopt;
  // This can only be tested here, once both the kind and the options are known.
  if (line.nodcd && line.kind != Kind::Device && line.kind != Kind::Descriptor) {
    error = name + ": option \"nodcd\" is for serial lines (a device path or fd:N)";
    return std::nullopt;
  }
  return line;
}

std::unique_ptr<Connection> open_line(const LineDescription& line, std::string& error) {
  using Kind = LineDescription::Kind;
  std::unique_ptr<Connection> conn;
  switch (line.kind) {
    case Kind::Stdio:
      conn = stream_connection(STDIN_FILENO, STDOUT_FILENO, false, error);
      break;
    case Kind::Tcp:
      conn = accept_tcp_caller(line.host, line.port, error);
      break;
    case Kind::Dial:
      conn = dial_tcp(line.host, line.port, error);
      break;
    case Kind::Descriptor:
      // The option says "no DCD" while the openers ask whether to watch it, hence the negation
      // here and for a device.
      conn = handed_over_connection(line.fd, !line.nodcd, error);
      break;
    case Kind::Device:
      conn = open_serial_device(line.device, !line.nodcd, error);
      break;
  }
  // Telnet is the line's own protocol; the character set sits above it.
  if (conn && line.telnet) {
    conn = with_telnet(std::move(conn));
    // with_telnet has no `error` parameter, so the text is set here; the empty result then skips
    // the UTF-8 step.
    if (!conn) error = "cannot set up the telnet protocol";
  }
  if (conn && line.utf8) conn = with_utf8(std::move(conn));
  return conn;
}

std::unique_ptr<Connection> open_connection(const std::string& name, std::string& error) {
  const std::optional<LineDescription> line = describe_line(name, error);
  if (!line) return nullptr;
  std::unique_ptr<Connection> conn = open_line(*line, error);
  // An opener may start its message with the bare path. For "/dev/ttyS0" that already is the name
  // and stays single; for "/dev/ttyS0,nodcd" it is not, so the full name goes in front.
  if (!conn && !error.starts_with(name)) error = name + ": " + error;
  return conn;
}

}  // namespace zolt
