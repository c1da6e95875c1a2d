#include "hub/state_machine.h"

#include "door/door_state.h"
#include "hostlink/player_record.h"
#include "hub/command_line.h"
#include "hub/door_step.h"
#include "hub/launch.h"
#include "hub/menus.h"
#include "hub/hub_state.h"
#include "install/install.h"
#include "registry/igm_list.h"
#include "registry/usage_editor.h"
#include "util/local_console.h"
#include "util/program_end.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"

namespace zolt {

StateTable& state_table() {
  static StateTable table;
  return table;
}

void install_hub_states() {
  StateTable& t = state_table();
  for (StateHandler& h : t.handlers) h = nullptr;
  t.handlers[12] = [] { return usage_check(13); };
  t.handlers[13] = [] { return read_command_line(14); };
  t.handlers[14] = open_door_step;
  t.handlers[15] = [] { return rebalance_igm_list(hub_settings().keep_entries); };
  t.handlers[16] = [] { return check_dead_player(17); };
  t.handlers[17] = main_menu;
  t.handlers[18] = [] { return information_menu(17); };
  t.handlers[19] = []() -> uint16_t { return 17; };
  t.handlers[20] = usage_editor;
  t.handlers[21] = []() -> uint16_t {
    HubSettings& s = hub_settings();
    InstallOptions options{s.multi_copy, s.upgrade, build_file_names};
    uint16_t next = install(options);
    s.multi_copy = options.multi_copy;
    return next;
  };
  t.handlers[22] = uninstall;
  t.handlers[23] = []() -> uint16_t {
    show_player_stats();
    return 17;
  };
  t.launch = launch_igm;
  t.slot = [](int n) {
    const IgmSlot& slot = igm_list().igm_slots[static_cast<size_t>(n - 1)];
    return std::pair<std::string, std::string>{slot.command, slot.title};
  };
}

void run_state_machine() {
  HubState& hub = hub_state();
  StateTable& table = state_table();
  while (hub.next_state != 0) {
    uint16_t state = hub.next_state;
    uint16_t next = 0;
    // From the door's opening on, a run-time error must not look like a
    // launch to the batch loop.
    if (state == 14) set_runtime_error_exit_code(0);
    if (state >= 1 && state <= 9) {
      auto [command, title] = table.slot ? table.slot(state) : std::pair<std::string, std::string>{};
      next = table.launch ? table.launch(command, title) : 0;
    } else if (state <= kLastState && table.handlers[state]) {
      next = table.handlers[state]();
    }
    hub.next_state = next;
  }
}

void run_hub() {
  HubState& hub = hub_state();
  Host& host = util_host();
  hub.run_date = host.clock->date();
  hub.run_time = host.clock->time_of_day();
  hub.next_state = 12;
  run_state_machine();
  local_stdout_line("Exiting properly...");
  if (hub.igm_launched) end_program(1);
}

}  // namespace zolt
