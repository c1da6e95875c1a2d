/*
 * Keeps the hub's one state and one settings object, which other files reach and change by
 * reference.
 */
#include "hub/hub_state.h"

#include "hub/state_machine.h"

namespace zolt {

namespace {
HubState g_hub;
HubSettings g_settings;
}  // namespace

HubState& hub_state() { return g_hub; }
HubSettings& hub_settings() { return g_settings; }

void reset_hub_layer() {
  g_hub = HubState{};
  g_settings = HubSettings{};
  state_table() = StateTable{};
}

}  // namespace zolt
