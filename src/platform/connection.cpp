/*
 * Turns a connection name into an open Connection, or into a null pointer with a message in error.
 * The name is split at its commas into a base and options, the base selects the kind, and both are
 * checked before anything is opened. Only then does the standard input and output pair or a TCP
 * caller supply the connection.
 */
#include "platform/connection.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/connection_stream.h"
#include "platform/connection_tcp.h"

namespace zolt {

namespace {

// The views point into the caller's text and are valid only while it lives. "tcp:*:2323,a" gives
// the base "tcp:*:2323" and one option "a"; a trailing comma gives an empty option, which is not
// dropped.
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

bool valid_port(std::string_view port) {
  // Five digits at most keep n at 99999 or less, so the sum cannot overflow before the range
  // check.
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
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    // For "[::1]:2323" the bracket closes at index 4, so the host is "::1" and the port starts
    // after the colon at index 5.
    host = std::string(text.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = std::string(text.substr(0, colon));
    if (host.find(':') != std::string::npos) return false;  // a bare IPv6 address needs brackets
  }
  if (host == "*") host.clear();
  port = std::string(text.substr(colon + 1));
  return valid_port(port);
}

}  // namespace

std::unique_ptr<Connection> open_connection(const std::string& name, std::string& error) {
  std::string_view base;
  std::vector<std::string_view> options = split_options(name, base);

  // Has no starting value: a branch below either sets it or returns with an error.
  enum class Kind { Stdio, Tcp } kind;
  std::string host, port;
  if (base == "stdio") {
    kind = Kind::Stdio;
  } else if (base.starts_with("tcp:")) {
    if (!split_host_port(base.substr(4), host, port)) {
      error = name + ": expected tcp:HOST:PORT with a port from 1 to 65535";
      return nullptr;
    }
    kind = Kind::Tcp;
  } else if (base.starts_with("fd:")) {
    error = name + ": fd: connections are not supported yet";
    return nullptr;
  } else if (base.starts_with("/")) {
    error = name + ": serial devices are not supported yet";
    return nullptr;
  } else {
    error = name + ": unknown connection (expected stdio or tcp:HOST:PORT)";
    return nullptr;
  }

  for (std::string_view option : options) {
    if (option == "telnet") {
      error = name + ": telnet is not supported yet";
    } else {
      error = name + ": unknown option \"" + std::string(option) + "\"";
    }
    return nullptr;
  }

  std::unique_ptr<Connection> conn = kind == Kind::Stdio ? stream_connection(STDIN_FILENO, STDOUT_FILENO, false, error)
                                                         : accept_tcp_caller(host, port, error);
  // The name is put in front only if the message does not already begin with it, so it is not
  // repeated.
  if (!conn && !error.starts_with(name)) error = name + ": " + error;
  return conn;
}

}  // namespace zolt
