#include "util/runtime_error.h"

#include <optional>

#include "platform/dos/dos_view.h"
#include "platform/stderr.h"
#include "platform/system_log.h"
#include "util/local_console.h"
#include "util/program_end.h"
#include "util/shared_utilities.h"
#include "util/util_layer.h"

namespace zolt {

std::string runtime_error_text(int dos_code, std::string_view operation, std::string_view file,
                               std::string_view reason) {
  std::string s = "Runtime error " + std::to_string(dos_code) + ": cannot " + std::string(operation);
  if (!file.empty()) s += " " + std::string(file);
  if (!reason.empty()) s += ": " + std::string(reason);
  return s;
}

namespace {

// One DOS name with its system path beside it: "C:\LORD\ZT1.BAT
// (/srv/bbs/LORD/ZT1.BAT)". A name that already carries it, a system path
// ("/..."), and a name that no drive holds stay as they are.
std::string with_system_path(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find(" (") != std::string_view::npos || !util_system_set() ||
      !util_system().fs)
    return std::string(name);
  const std::optional<std::string> system = util_files().system_path(name);
  if (!system || *system == name) return std::string(name);
  return std::string(name) + " (" + *system + ")";
}

// The file part of a report with each DOS name's system path beside it
// (a rename names two: "A to B").
std::string with_system_paths(std::string_view file) {
  const size_t to = file.find(" to ");
  if (to == std::string_view::npos) return with_system_path(file);
  return with_system_path(file.substr(0, to)) + " to " + with_system_path(file.substr(to + 4));
}

}  // namespace

void runtime_error_exit(int dos_code, std::string_view operation, std::string_view file, std::string_view reason) {
  bool& reporting = util_layer().reporting_runtime_error;
  // The sysop's screen shows the DOS names as the program has them; standard
  // error and the logs, where a Linux sysop looks, the system paths beside.
  std::string screen_line = runtime_error_text(dos_code, operation, file, reason);
  std::string line = runtime_error_text(dos_code, operation, with_system_paths(file), reason);
  if (reporting) end_program(util_layer().runtime_error_exit_code);  // the log itself failed: already shown
  // Over however this report ends, an exception from the console or the
  // logger included: a later error is reported again.
  struct Reporting {
    bool& on;
    explicit Reporting(bool& flag) : on(flag) { on = true; }
    ~Reporting() { on = false; }
    Reporting(const Reporting&) = delete;
    Reporting& operator=(const Reporting&) = delete;
  } in_report(reporting);
  local_stdout_line(screen_line);
  write_standard_error_line(line);
  bool in_log = false;
  if (auto& log = runtime_error_logger()) {
    // A failing log must not hide the first error.
    try {
      in_log = log(line);
    } catch (const ProgramEnd&) {
    }
  }
  // The sysop looks in the system's log next when the door's log cannot
  // take it (standard error may be a terminal nobody watches).
  if (!in_log) write_system_log_line(line);
  end_program(util_layer().runtime_error_exit_code);
}

void set_runtime_error_exit_code(int code) { util_layer().runtime_error_exit_code = code; }
int runtime_error_exit_code() { return util_layer().runtime_error_exit_code; }

std::function<bool(const std::string&)>& runtime_error_logger() { return util_layer().runtime_error_logger; }

}  // namespace zolt
