// LORD's per-node drop file INFO.<node>: fourteen lines that say who the
// player is, what the terminal shows, how much time is left and how the
// port is set up. Read while the door opens (the door's drop-file hook),
// written back at the end of the run for the next IGM or LORD.
#pragma once

#include <cstdint>
#include <string>

#include "util/tick_timer.h"

namespace zolt {

class DosView;

struct HostLinkState {
  std::string drop_file_name;  // 79
  bool drop_file_read = false;
  // Line 2 as read: written back as it was while the graphics mode is the
  // one it gives, so that a run never changes what the next one reads.
  int32_t graphics_code = 0;
  bool fossil = true;
  bool rip = false;
  bool fairy = false;
  std::string host_status_text;  // 255
  bool clean = true;
  TickTimer host_timer;
  // host_char_filter: a backquote has come and its code character is
  // awaited. One flag for every caller of the character hook.
  bool filter_pending = false;
};

HostLinkState& host_link_state();
// The initial values (the host link's start-up; tests), the character
// hook's pending backquote included.
void reset_host_link_state();

// The drop-file hook, reading through `fs`; returns the FOSSIL flag.
bool read_host_drop_file(DosView& fs);
void write_host_drop_file();
// Line 2 as written back for `graphics_mode`: the code that was read when it
// gives that mode, else the mode + 1 (plain 1, ANSI 2, RIP 4, Max 5).
int32_t graphics_code_for(int8_t graphics_mode, int32_t code_read);
// Line 5 as written back: the minutes left on the host timer, rounded to
// the nearest minute, never below 0.
int32_t host_minutes_left(const TickTimer& timer);
bool rip_flag();

}  // namespace zolt
