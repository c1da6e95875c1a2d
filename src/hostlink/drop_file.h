// LORD's per-node drop file INFO.<node>: fourteen lines that say who the
// player is, what the terminal shows, how much time is left and how the
// port is set up. Read while the door opens (the door's drop-file hook),
// written back at the end of the run for the next IGM or LORD. Line 5's
// minutes are counted with the time carried between the hub's runs
// (time_carry.h).
#pragma once

#include <cstdint>
#include <string>

#include "hostlink/time_carry.h"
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
  // Started for line 5's minutes less what was carried to this run.
  TickTimer host_timer;
  int32_t minutes_read = 0;     // line 5
  int32_t carried_ms = 0;       // carried to this run (time_carry.h)
  int64_t host_time_ms = 0;     // what the host timer was started for
  DropFileIdentity file_read;   // the drop file as read
  std::string time_carry_name;  // ZOLT<node>.SEC in the hub's directory; empty: none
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
// What the run has used of the host timer, in ms, at most what it was
// started for.
int64_t host_time_used_ms();
// The door's time-left timer cut to the host timer when this run was
// carried time (the door opens with line 5's whole minutes).
void limit_time_left_to_host_timer();
bool rip_flag();

}  // namespace zolt
