// The launch of an IGM (states kFirstSlot to kLastSlot): the hub cannot run another door
// itself, so it writes the node's launch batch and ends with exit code 1;
// the batch loop runs the batch and starts the hub again.
#pragma once

#include <cstdint>
#include <string>

namespace zolt {

struct System;

// The batch's first line: the command with every "*" replaced by the node.
std::string launch_command_line(const std::string& command, int node);

// Logs the departure, counts the use, shows the hand-over screen, writes
// the launch batch and sets igm_launched; returns kEnd.
uint16_t launch_igm(System& system, const std::string& command, const std::string& title);

}  // namespace zolt
