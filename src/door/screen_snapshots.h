// Snapshots of the sysop's screen, kept by key, newest first, so the door
// can put the screen back as it found it and repaint the caller's screen.
#pragma once

#include <cstdint>

#include "door/door_state.h"

namespace zolt {

void save_screen(SavedScreens& list, uint8_t key);
void restore_screen(SavedScreens& list, uint8_t key);

// The door's exit handler: makes the door inactive, releases the port and
// restores the screen found at start.
void door_exit_handler();

}  // namespace zolt
