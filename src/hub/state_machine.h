// The hub's loop over numbered states (hub/state_numbers.h). Each state's
// handler does its work and returns the number of the next state; kEnd ends
// the loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "hub/state_numbers.h"

namespace zolt {

struct System;

using StateHandler = std::function<uint16_t()>;
// kFirstSlot to kLastSlot launch the IGM of that slot of the current menu page.
using LaunchHandler = std::function<uint16_t(const std::string& command, const std::string& title)>;

// The table of states, indexed by state number (kEnd, the slots, 10 and 11
// unused). Tests and
// later parts replace entries; a state number without a handler ends the loop.
struct StateTable {
  std::array<StateHandler, kLastState + 1> handlers;
  LaunchHandler launch;
  // The command and title of slot n of the current page, for the launch.
  std::function<std::pair<std::string, std::string>(int slot)> slot;
};

// The hub layer's table (hub_state.h).
StateTable& state_table();
// Fills the table with the hub's handlers; install and uninstall work on
// `system`'s files.
void install_hub_states(System& system);

void run_state_machine();
// Reads the run date and time from `system`'s clock, runs the loop from
// kUsageCheck, writes "Exiting properly..." and ends with exit code 1
// after a launch.
void run_hub(System& system);

}  // namespace zolt
