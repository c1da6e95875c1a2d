#pragma once

#include <string_view>

namespace zolt {

// One line on the host's standard error (a newline is added), unless the
// lines are off.
void write_standard_error_line(std::string_view line);

// Turns the lines off while standard error is the caller's line (a BBS or
// inetd that hands the caller's socket over as every standard descriptor):
// what is meant for the sysop must not reach the caller.
void set_standard_error_lines(bool on);

// Whether standard error is the same open file as descriptor `fd` (the same
// device and inode: a duplicate of it, or the same socket or terminal).
bool standard_error_is(int fd);

}  // namespace zolt
