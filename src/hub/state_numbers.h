// The hub's states by number. A handler returns the number of the state to
// run next; the numbers are the hub's own protocol between its handlers (a
// step of a layer below, such as the IGM list's rebalance, is given the
// state to go on with).
#pragma once

#include <cstdint>

namespace zolt {

enum HubStateNumber : uint16_t {
  kEnd = 0,  // ends the loop, as does 11 or any number above kLastState
  // 1 to 9 launch the IGM of that slot of the current menu page.
  kFirstSlot = 1,
  kLastSlot = 9,
  kUsageCheck = 12,
  kReadCommandLine = 13,
  kOpenDoor = 14,
  kRebalanceList = 15,
  kCheckDead = 16,
  kMainMenu = 17,
  kInformation = 18,
  kMorePlaces = 19,
  kEditUsage = 20,
  kInstall = 21,
  kUninstall = 22,
  kPlayerStats = 23,
  kLastState = kPlayerStats,
};

}  // namespace zolt
