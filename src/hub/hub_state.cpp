/*
 * Keeps the hub's one run-wide record in a file-local object and hands out references to it, so
 * callers share the same state, settings and table.
 */
#include "hub/hub_state.h"

#include "door/door_state.h"
#include "hostlink/host_codes.h"
#include "hub/state_machine.h"
#include "registry/registry_layer.h"

namespace zolt {

namespace {
HubLayer g_hub_layer;
}  // namespace

HubLayer& hub_layer() { return g_hub_layer; }
HubState& hub_state() { return g_hub_layer.state; }
HubSettings& hub_settings() { return g_hub_layer.settings; }
StateTable& state_table() { return g_hub_layer.table; }

// Assigns in place, so references from hub_state() and the others stay valid.
void reset_hub_layer() { g_hub_layer = HubLayer{}; }

void reset_all_layers() {
  reset_layers_through_door();
  reset_hostlink_layer();
  reset_registry_layer();
  reset_hub_layer();
}

}  // namespace zolt
