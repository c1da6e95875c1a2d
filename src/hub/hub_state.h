// The hub driver's run-wide state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/state_machine.h"
#include "hub/state_numbers.h"
#include "platform/clock.h"

namespace zolt {

// The exit code that tells the batch loop to run the launch batch.
inline constexpr int kLaunchExitCode = 1;

struct HubState {
  uint16_t next_state = kUsageCheck;
  bool igm_launched = false;
  // The plain title of the IGM this run launches. Its use is counted as the
  // run's last change, once the launch batch and the exit chain's files are
  // all written, so a run that fails or is killed before then never counts
  // it; the bulletins the exit chain writes already show it.
  std::optional<std::string> pending_use;
  DosDate run_date;
  DosTime run_time;
  std::vector<std::string> args;  // the parameters, without the program name
  // The exit code of a run that ends normally: how a sysop's command ended
  // (install/install.h, CommandEnd); 0 for every other run.
  int exit_code = 0;
};

// The hub's settings, filled by the command line and read by later states.
struct HubSettings {
  uint8_t keep_entries = 1;
  char usage_colours[3] = {'F', 'A', '2'};
  char topten_colours[3] = {'F', 'A', '2'};
  std::string bulletin_dir;
  bool multi_copy = false;
  bool upgrade = false;
};

struct HubLayer {
  HubState state;        // hub_state()
  HubSettings settings;  // hub_settings()
  StateTable table;      // state_table()
};

HubLayer& hub_layer();
HubState& hub_state();
HubSettings& hub_settings();
// The hub state and settings as a new run finds them, and an empty state
// table (its handlers hold the System of the run that filled it): a fresh
// HubLayer.
void reset_hub_layer();
// Every layer's records as a new run finds them, each layer's reset in the
// order of the layers, the platform's first and the hub's last: what a
// fresh run of the whole program in the same process starts from (tests).
void reset_all_layers();

}  // namespace zolt
