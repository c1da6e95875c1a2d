#include "hub/entry.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/local_screen.h"
#include "hostlink/host_codes.h"
#include "hub/activity_log.h"
#include "hub/board_set_up.h"
#include "hub/command_line.h"
#include "hub/fault_hooks.h"
#include "hub/hub_state.h"
#include "hub/program_help.h"
#include "hub/state_machine.h"
#include "platform/console/console_select.h"
#include "platform/dos/dos_view.h"
#include "platform/line/connection.h"
#include "platform/line/line_signals.h"
#include "platform/open_files.h"
#include "platform/standard_output.h"
#include "platform/stderr.h"
#include "platform/stop_signals.h"
#include "platform/system_log.h"
#include "registry/usage_file.h"
#include "serial/serial_layer.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/path_helpers.h"
#include "util/program_end.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

// How long the end of a run gives standard error to take the lines it has
// not taken yet (as the consoles give their output).
constexpr int kStandardErrorDrainMs = 2000;

void start_up(System& system) {
  init_shared_utilities(system);
  init_console_services();
  init_serial_drivers(*system.clock, *system.env);
  apply_stall_hook(*system.env);
  attach_local_screen(*system.screen);
  init_door_layer(system);
  init_host_link();
  set_log_file("ZOLT.LOG");
  set_program_name(kProgramName);
  set_program_version(kProgramVersion);
  install_hub_states(system);
  hub_state().args = system.process.args;
}

// The descriptors that the COM lines name for the caller: 0 and 1 for
// stdio, N for fd:N. A COM line that names no line at all (a typo of the
// sysop's), or a descriptor that is not open, may stand for standard I/O:
// then a pipe or socket there counts as the caller's, as does the socket
// inetd hands over as standard input and output whatever the COM lines
// say.
std::vector<int> caller_descriptors(const Environment& env) {
  std::vector<int> fds;
  if (is_socket(0) && same_open_file(0, 1)) fds = {0, 1};
  for (int n = 1; n <= 8; ++n) {
    std::optional<std::string> v = env.get("ZOLT_COM" + std::to_string(n));
    if (!v) continue;
    std::string ignored;
    const std::optional<LineDescription> line = describe_line(*v, ignored);
    if (!line || (line->kind == LineDescription::Kind::Descriptor && !is_open_descriptor(line->fd)))
      for (int fd : {0, 1})
        if (is_pipe_or_socket(fd)) fds.push_back(fd);
    const std::string base = v->substr(0, v->find(','));
    if (base == "stdio") {
      fds.push_back(0);
      fds.push_back(1);
    } else if (base.rfind("fd:", 0) == 0 && base.size() > 3 && base.size() < 10 &&
               base.find_first_not_of("0123456789", 3) == std::string::npos) {
      fds.push_back(std::stoi(base.substr(3)));
    }
  }
  return fds;
}

// Whether any of the caller's descriptors is the same open file as `fd`.
bool callers(const std::vector<int>& caller_fds, int fd) {
  for (int c : caller_fds)
    if (c == fd || same_open_file(c, fd)) return true;
  return false;
}

// Local output that nobody read was dropped rather than hold the caller;
// the log says how much (`already`: what an earlier line said).
uint64_t log_dropped_output(const System& system, uint64_t already = 0) {
  const uint64_t dropped = (system.front ? system.front->dropped_output() : 0) + standard_error_dropped();
  if (dropped > already && logging_on()) {
    try {
      log_event("The local output was not read: " + std::to_string(dropped - already) + " bytes of it were dropped.");
    } catch (const ProgramEnd&) {
    }
  }
  return dropped;
}

// An option the program does not know, refused before anything is opened
// or written: the line that names it and the usage line on standard error,
// or the one line in the system's log while standard error is the caller's
// line (or takes nothing).
void refuse_option(const std::string& option) {
  const std::string line = "zolt: " + option + " is not an option of zolt (zolt --help lists them).";
  if (!write_standard_error_line(line)) {
    write_system_log_line(line);
    return;
  }
  write_standard_error_line(usage_line());
  finish_standard_error(kStandardErrorDrainMs);
}

// The use of the IGM this run launches, counted as the run's last change:
// only a run that ends in its launch (everything written) counts one.
int count_launched_use(int code) {
  std::optional<std::string> pending = std::move(hub_state().pending_use);
  hub_state().pending_use.reset();
  if (!pending || code != kLaunchExitCode) return code;
  try {
    count_use(*pending);
  } catch (const ProgramEnd& end) {
    // Said on the console and in the log; no launch without its use.
    return end.code;
  }
  return code;
}

}  // namespace

int run_program(System& system, const std::function<void()>& after_start_up) {
  int code = 0;
  try {
    label_system_log(system.process.args);
    const std::string mistake = system.env ? set_up_mistake(*system.env) : std::string();
    start_up(system);
    refuse_set_up_mistake(mistake);
    if (after_start_up) after_start_up();
    run_hub(system);
    write_activity_line(*system.clock, ActivityEvent::Exited);
    end_program(hub_state().exit_code);
  } catch (const ProgramEnd& end) {
    // A sysop's command cut short by an end that is no failure of the door
    // (a stop, the keyboard input's end) was still not carried out.
    code = end.code == 0 ? hub_state().exit_code : end.code;
  }
  // What the run showed, before the exit chain puts the starting screen back.
  const TextScreen last = *system.screen;
  // A run that failed before the end (its launch batch not written) has no
  // launch whose use the bulletins would show.
  if (code != kLaunchExitCode) hub_state().pending_use.reset();
  const uint64_t dropped = log_dropped_output(system);
  // The log by its full name: the exit chain goes back to the start
  // directory.
  if (logging_on()) {
    const std::string full = system.fs->full_path(door_state().log_file);
    if (full.size() <= kMaxPath) set_log_file(full);
  }
  // A handler that ends in a run-time error (the drop file or a bulletin
  // that cannot be written) gives the run its exit code: 0 once the door
  // has opened, so the batch loop never runs a launch after a failure.
  run_exit_chain([&code](int handler_code) { code = handler_code; });
  if (system.front) system.front->finish(last, !door_state().ever_active);
  log_dropped_output(system, dropped);
  // Nothing after this changes a file: a kill before it leaves no use, and
  // a run that gets past it launches.
  return count_launched_use(code);
}

int program_main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (std::optional<std::string> answer = convention_answer(args)) {
    write_standard_output(*answer);
    return 0;
  }
  // A SIGHUP (the caller's line or the sysop's session going away) must not
  // end the program past its exit chain: the lines and the consoles turn
  // it into a hang-up that the door's guards end the run on.
  install_line_signals();
  // SIGTERM (the service is stopped) and SIGINT end the call through the
  // door's own stop: a log line, the drop file and the bulletins written.
  install_stop_signals();
  // A write past the file-size limit fails with EFBIG, a run-time error
  // with the change rolled back, instead of killing the program.
  DosView::ignore_file_size_signal();
  RealEnvironment env;
  // A caller on standard input or output rules out the terminal there for
  // the sysop's screen and the headless console's output; one on standard
  // error rules out the lines meant for the sysop there.
  const std::vector<int> caller_fds = caller_descriptors(env);
  const bool caller_on_stdio = callers(caller_fds, 0) || callers(caller_fds, 1);
  set_standard_error_lines(!callers(caller_fds, 2));
  if (std::optional<std::string> option = unknown_option(args)) {
    refuse_option(*option);
    return kUsageExitCode;
  }
  RealClock clock;
  DosView fs(DosView::parse_drive_map(env.get("ZOLT_DRIVES").value_or("")));
  const std::string working_dir = DosView::system_working_dir();
  fs.enter_system_dir(working_dir);
  apply_fault_hooks(env, fs);
  TextScreen screen;
  SelectedConsole console = make_console(env, caller_on_stdio);
  screen.on_bell = [&](int hz, int ms) { console.front->bell(hz, ms); };
  if (console.front->streams_text()) {
    screen.on_write = [&](uint8_t b) { console.front->screen_byte(screen, b); };
    screen.on_write_glyphs = [&](const uint8_t* glyphs, size_t n) { console.front->screen_glyphs(screen, glyphs, n); };
    screen.on_clear = [&] { console.front->screen_clearing(screen); };
  }

  System system;
  system.clock = &clock;
  system.fs = &fs;
  system.screen = &screen;
  system.keyboard = console.keyboard;
  system.front = console.front.get();
  system.env = &env;
  system.process.executable = executable_path(argc > 0 ? argv[0] : nullptr);
  system.process.working_dir = working_dir;
  system.process.args = std::move(args);
  const bool screen_on_error_terminal = console.kind == ConsoleKind::tty && standard_error_is_terminal();
  hold_standard_error_lines(screen_on_error_terminal);
  const int code = run_program(system);
  hold_standard_error_lines(false);
  finish_standard_error(kStandardErrorDrainMs);
  return code;
}

}  // namespace zolt
