// State kOpenDoor of a player run: the door opened, the run's file names built,
// the arrival logged, and the bulletin writer put into the exit chain.
#pragma once

#include <cstdint>

namespace zolt {

struct System;

uint16_t open_door_step(System& system);

// Builds the working file names, deletes a stale launch batch, writes the
// entered or returned line and deletes the semaphore.
void build_file_names(System& system);

// Rewrites both bulletins at the end of a door run when the usage file
// exists.
void bulletin_exit_handler();

}  // namespace zolt
