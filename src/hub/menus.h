// The player's screens: the dead-player check before the first menu, the
// main menu with the current page of IGMs, and the IGM information menu
// with the two bulletins.
#pragma once

#include <cstdint>

#include "hub/state_numbers.h"

namespace zolt {

// Returns `next` for a living player, kEnd after the refusal.
uint16_t check_dead_player(uint16_t next);
// The next state: a slot's number (1-9), kInformation (I), kMorePlaces (M),
// kPlayerStats (V) or kEnd (Q).
uint16_t main_menu();
// kInformation after a bulletin was shown, `back` on R.
uint16_t information_menu(uint16_t back);
void send_rip_scene();

}  // namespace zolt
