#include "hub/entry.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "door/local_screen.h"
#include "door/door_state.h"
#include "hostlink/host_codes.h"
#include "hub/activity_log.h"
#include "hub/hub_state.h"
#include "hub/state_machine.h"
#include "platform/console/console_select.h"
#include "platform/dos_view.h"
#include "platform/line/line_signals.h"
#include "serial/serial_layer.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/program_end.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"

namespace zolt {

namespace {

void start_up(Host& host) {
  init_shared_utilities(host);
  init_console_services();
  init_serial_drivers(*host.clock, *host.env);
  attach_local_screen(*host.screen);
  init_door_layer();
  init_host_link();
  set_log_file("ZOLT.LOG");
  set_program_name("ZOLT");
  set_program_version("4.0");
  install_hub_states();
  hub_state().args = host.process.args;
}

// A caller on standard input and output rules out the terminal there for
// the sysop's screen.
bool caller_on_stdio(const Environment& env) {
  for (int n = 1; n <= 8; ++n) {
    auto v = env.get("ZOLT_COM" + std::to_string(n));
    if (v && v->rfind("stdio", 0) == 0) return true;
  }
  return false;
}

}  // namespace

int run_program(Host& host, const std::function<void()>& after_start_up) {
  int code = 0;
  try {
    start_up(host);
    if (after_start_up) after_start_up();
    run_hub();
    write_activity_line(ActivityEvent::Exited);
    end_program(0);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  // What the run showed, before the exit chain puts the starting screen back.
  const TextScreen last = *host.screen;
  // A handler that ends in a run-time error (the drop file or a bulletin
  // that cannot be written) gives the run its exit code: 0 once the door
  // has opened, so the batch loop never runs a launch after a failure.
  run_exit_chain([&code](int handler_code) { code = handler_code; });
  if (host.front) host.front->finish(last, !door_state().ever_active);
  return code;
}

int program_main(int argc, char** argv) {
  // A SIGHUP (the caller's line or the sysop's session going away) must not
  // end the program past its exit chain: the lines and the consoles turn
  // it into a hang-up that the door's guards end the run on.
  install_line_signals();
  // A write past the file-size limit fails with EFBIG, a run-time error
  // with the change rolled back, instead of killing the program.
  DosView::ignore_file_size_signal();
  RealEnvironment env;
  RealClock clock;
  DosView fs(DosView::parse_drive_map(env.get("ZOLT_DRIVES").value_or("")));
  fs.enter_host_dir(DosView::host_working_dir());
  // Test hook, unset in every real run: ZOLT_TEST_KILL_AT=k kills the
  // program by SIGKILL just before its k-th file-changing call, so tests
  // can check what a kill at that moment leaves behind.
  if (auto kill_at = env.get("ZOLT_TEST_KILL_AT"))
    fs.set_fault_plan(DosView::FaultPlan{std::atoll(kill_at->c_str()), true, 0});
  TextScreen screen;
  SelectedConsole console = make_console(env, caller_on_stdio(env));
  screen.on_bell = [&](int hz, int ms) { console.front->bell(hz, ms); };

  Host host;
  host.clock = &clock;
  host.fs = &fs;
  host.screen = &screen;
  host.keyboard = console.keyboard;
  host.front = console.front.get();
  host.env = &env;
  host.process.executable = executable_path(argc > 0 ? argv[0] : nullptr);
  for (int i = 1; i < argc; ++i) host.process.args.emplace_back(argv[i]);
  return run_program(host);
}

}  // namespace zolt
