#include "hub/hub_state.h"

#include "door/door_state.h"
#include "hostlink/host_codes.h"
#include "hub/state_machine.h"
#include "platform/platform_layer.h"
#include "registry/registry_layer.h"
#include "serial/serial_layer.h"
#include "util/shared_utilities.h"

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

void reset_all_layers() {
  reset_platform_layer();
  reset_util_layer();
  reset_serial_layer();
  reset_door_layer();
  reset_hostlink_layer();
  reset_registry_layer();
  reset_hub_layer();
}

}  // namespace zolt
