// A serial line through termios: a device the door opens itself
// (/dev/ttyS0, /dev/ttyUSB0) or a terminal the BBS handed over as a
// descriptor. The line is put in raw mode (no echo, no line editing, no
// signal keys, no output processing) with its rate and framing kept, is
// used without blocking, and gets its settings back when the connection
// ends. The rate and framing can be read and set, DTR and RTS driven; a
// stop drops what the driver's output queue still holds.
//
// Carrier: when the line has modem status (TIOCMGET works) and `watch_dcd`
// is set, a dropped DCD is a hang-up, looked at together with the other
// line checks (at most every few ms, never per byte); the line must have
// DCD up when it is opened. Lines without modem status (a pty, a device
// driver that has none) and `watch_dcd` false (",nodcd") have carrier as
// long as they are not hung up.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/line/connection.h"

namespace zolt {

// Opens the device at `path` (O_NOCTTY: it never becomes the door's
// controlling terminal). Empty result and `error` on failure.
std::unique_ptr<Connection> open_serial_device(const std::string& path, bool watch_dcd, std::string& error);

// A terminal descriptor that stays the BBS's: it is reopened as a private
// non-blocking description when the system allows, else its O_NONBLOCK is
// set and put back at the end; it is never closed.
std::unique_ptr<Connection> serial_line_on_descriptor(int fd, bool watch_dcd, std::string& error);

// Raw mode as far as the line discipline goes (no echo, no line editing, no
// signal keys, no output processing); rate, framing and flow control stay.
termios raw_line_mode(termios t);

// The rate and framing a termios record holds; rate 0 for a speed code
// that is not a rate (B0, the hang-up code).
LineSettings settings_from_termios(const termios& t);
// Puts rate and framing into `t`; false, with `t` untouched, when termios
// cannot hold them (a rate it lacks, parity other than N/O/E, data bits
// outside 5..8, stop bits other than 1 or 2).
bool settings_into_termios(const LineSettings& s, termios& t);

// Whether `rate` (bits a second) is one of the termios rates this system
// has; only those can be set.
bool serial_rate_supported(int32_t rate);

}  // namespace zolt
