// The player's screens: the dead-player check before the first menu, the
// main menu with the current page of IGMs, and the IGM information menu
// with the two bulletins.
#pragma once

#include <cstdint>

namespace zolt {

// Returns `next` for a living player, 0 after the refusal.
uint16_t check_dead_player(uint16_t next);
// The next state: 1-9 (a slot), 18 (I), 19 (M), 23 (V) or 0 (Q).
uint16_t main_menu();
// 18 after a bulletin was shown, `back` on R.
uint16_t information_menu(uint16_t back);
void send_rip_scene();

}  // namespace zolt
