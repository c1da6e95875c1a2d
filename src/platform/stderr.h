#pragma once

#include <cstdint>
#include <string_view>

namespace zolt {

// One line on the system's standard error (a newline is added), unless the
// lines are off. True when standard error took it (or keeps it while the
// lines are held); false while the lines are off or when the write failed.
// The line is written without blocking: what a reader that does not read
// leaves in the bounded buffer is written at the next line or at the end
// (finish_standard_error); what does not fit is dropped and counted.
bool write_standard_error_line(std::string_view line);

// Bytes of standard-error lines dropped so far.
uint64_t standard_error_dropped();

// Gives standard error up to `limit_ms` to take what is queued (the end of
// a run); what is left then is dropped.
void finish_standard_error(int limit_ms);

// Turns the lines off while standard error is the caller's line (a BBS or
// inetd that hands the caller's socket over as every standard descriptor):
// what is meant for the sysop must not reach the caller.
void set_standard_error_lines(bool on);

// While held, the lines are kept instead of written; letting go writes the
// kept ones. For a sysop's screen drawn on the terminal that standard error
// is: a line written into it would tear the drawing and vanish with it, so
// it is shown once the screen has given the terminal back.
void hold_standard_error_lines(bool held);

// Whether standard error is a terminal.
bool standard_error_is_terminal();

// Whether standard error is the same open file as descriptor `fd` (the same
// device and inode: a duplicate of it, or the same socket or terminal).
bool standard_error_is(int fd);

// Lines on, none held (held ones are dropped): as a new run finds them.
void reset_standard_error();

}  // namespace zolt
