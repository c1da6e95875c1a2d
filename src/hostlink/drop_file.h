// LORD's per-node drop file INFO.<node>: fourteen lines that say who the
// player is, what the terminal shows, how much time is left and how the
// port is set up. Read while the door opens (the door's drop-file hook),
// written back at the end of the run for the next IGM or LORD.
#pragma once

#include <string>

#include "util/tick_timer.h"

namespace zolt {

struct HostLinkState {
  std::string drop_file_name;  // 79
  bool drop_file_read = false;
  bool fossil = true;
  bool rip = false;
  bool fairy = false;
  std::string host_status_text;  // 255
  bool clean = true;
  TickTimer host_timer;
};

HostLinkState& host_link_state();
// The initial values (the host link's start-up; tests).
void reset_host_link_state();

// The drop-file hook; returns the FOSSIL flag.
bool read_host_drop_file();
void write_host_drop_file();
bool rip_flag();

}  // namespace zolt
