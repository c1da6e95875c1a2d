#include "hub/state_machine.h"

#include <functional>

#include "door/door_state.h"
#include "hostlink/player_record.h"
#include "hub/command_line.h"
#include "hub/door_step.h"
#include "hub/hub_state.h"
#include "hub/launch.h"
#include "hub/menus.h"
#include "install/install.h"
#include "platform/system.h"
#include "registry/igm_list.h"
#include "registry/usage_editor.h"
#include "registry/usage_file.h"
#include "util/local_console.h"
#include "util/path_helpers.h"
#include "util/program_end.h"
#include "util/runtime_error.h"

namespace zolt {

namespace {

// A sysop's command, which sets how it ended: until it returns it has not
// been carried out, so a run that a stop signal or the keyboard input's
// end cuts short says so in its exit code (run_program).
uint16_t sysop_command(const std::function<uint16_t(CommandEnd&)>& command) {
  hub_state().exit_code = static_cast<int>(CommandEnd::not_done);
  CommandEnd end = CommandEnd::done;
  const uint16_t next = command(end);
  hub_state().exit_code = static_cast<int>(end);
  return next;
}

// EDIT: the usage editor, unless the usage file holds no IGM's record to
// edit, which the console says (the editor would show nothing).
uint16_t edit_usage(CommandEnd& end) {
  const std::optional<std::vector<UsageRecord>> records = read_usage_records();
  if (!records || records->empty()) {
    local_stdout_line(with_backslash(program_dir()) + "ZOLT.DAT holds no IGM's uses: there is nothing to edit.");
    end = CommandEnd::nothing_there;
    return kEnd;
  }
  return usage_editor();
}

}  // namespace

void install_hub_states(System& system) {
  StateTable& t = state_table();
  for (StateHandler& h : t.handlers) h = nullptr;
  t.handlers[kUsageCheck] = [] { return usage_check(kReadCommandLine); };
  t.handlers[kReadCommandLine] = [] { return read_command_line(kOpenDoor); };
  t.handlers[kOpenDoor] = [&system] { return open_door_step(system); };
  t.handlers[kRebalanceList] = [] { return rebalance_igm_list(hub_settings().keep_entries, kCheckDead); };
  t.handlers[kCheckDead] = [] { return check_dead_player(kMainMenu); };
  t.handlers[kMainMenu] = main_menu;
  t.handlers[kInformation] = [] { return information_menu(kMainMenu); };
  t.handlers[kMorePlaces] = []() -> uint16_t { return kMainMenu; };
  t.handlers[kEditUsage] = [] { return sysop_command(edit_usage); };
  t.handlers[kInstall] = [&system] {
    return sysop_command([&system](CommandEnd& end) {
      HubSettings& s = hub_settings();
      InstallOptions options{s.multi_copy, s.upgrade, [&system] { build_file_names(system); }};
      const uint16_t next = install(system, options);
      s.multi_copy = options.multi_copy;
      end = options.end;
      return next;
    });
  };
  t.handlers[kUninstall] = [&system] {
    return sysop_command([&system](CommandEnd& end) { return uninstall(system, &end); });
  };
  t.handlers[kPlayerStats] = []() -> uint16_t {
    show_player_stats();
    return kMainMenu;
  };
  t.launch = [&system](const std::string& command, const std::string& title) {
    return launch_igm(system, command, title);
  };
  t.slot = [](int n) {
    const IgmSlot& slot = igm_list().igm_slots[static_cast<size_t>(n - 1)];
    return std::pair<std::string, std::string>{slot.command, slot.title};
  };
}

void run_state_machine() {
  HubState& hub = hub_state();
  StateTable& table = state_table();
  while (hub.next_state != kEnd) {
    uint16_t state = hub.next_state;
    // Stays kEnd when no handler is found, so state 11 ends the loop instead of repeating.
    uint16_t next = kEnd;
    // From the door's opening on, a run-time error must not look like a
    // launch to the batch loop.
    if (state == kOpenDoor) set_runtime_error_exit_code(0);
    if (state >= kFirstSlot && state <= kLastSlot) {
      auto [command, title] = table.slot ? table.slot(state) : std::pair<std::string, std::string>{};
      if (table.launch) next = table.launch(command, title);
    } else if (state <= kLastState && table.handlers[state]) {
      next = table.handlers[state]();
    }
    hub.next_state = next;
  }
}

void run_hub(System& system) {
  HubState& hub = hub_state();
  hub.run_date = system.clock->date();
  hub.run_time = system.clock->time_of_day();
  hub.next_state = kUsageCheck;
  run_state_machine();
  local_stdout_line("Exiting properly...");
  // Reached only after the loop has ended; without a launch run_hub simply returns to its caller.
  if (hub.igm_launched) end_program(kLaunchExitCode);
}

}  // namespace zolt
