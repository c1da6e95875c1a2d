#include "util/shared_utilities.h"

#include <optional>
#include <string>

#include "platform/dos/dos_view.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/path_helpers.h"
#include "util/runtime_error.h"
#include "util/util_layer.h"

namespace zolt {

namespace {

UtilLayer g_util_layer;

// Makes a DOS directory current: its drive when it begins with one, then
// the directory itself unless it is a bare drive name ("C:" selects the
// drive and keeps that drive's own current directory).
void enter_directory(std::string_view dir) {
  DosView& fs = util_files();
  if (dir.size() >= 2 && dir[1] == ':') {
    DosStatus s = fs.set_drive(dir[0]);
    if (!s.ok()) runtime_error_exit(s.code, "change to", dir, s.reason);
    if (dir.size() == 2) return;
  }
  DosStatus s = fs.change_dir(dir);
  if (!s.ok()) runtime_error_exit(s.code, "change to", fs.full_path(dir), s.reason);
}

void directory_exit_handler() { enter_directory(current_dir()); }

}  // namespace

System& util_system() { return *g_util_layer.system; }
DosView& util_files() { return *g_util_layer.system->fs; }
void set_util_system(System& system) { g_util_layer.system = &system; }
bool util_system_set() { return g_util_layer.system != nullptr; }

UtilLayer& util_layer() { return g_util_layer; }

void reset_util_layer() { g_util_layer = UtilLayer{}; }

void refuse_system_directory(std::string_view dos_dir, std::string_view what, std::string_view remedy) {
  const std::optional<std::string> dir = util_files().system_path(dos_dir);
  if (dir && is_system_directory(*dir))
    runtime_error_exit(dos_error::kAccessDenied, what, dos_dir, "a system directory; " + std::string(remedy));
}

void init_shared_utilities(System& system) {
  set_util_system(system);
  push_exit_handler("directory", directory_exit_handler);
  reset_directory_caches();
  current_dir();
  // Nothing of the hub is written where the system keeps its own files.
  if (is_system_directory(program_system_dir()))
    runtime_error_exit(dos_error::kAccessDenied, "keep the hub's files in", program_system_dir(),
                       "a system directory; start zolt in the hub's directory or set ZOLT_HOME to it");
  // The hub's directory is named as such, with both its names.
  if (program_dir().empty())
    runtime_error_exit(dos_error::kPathNotFound, "change to the hub's directory", program_system_dir(),
                       "not on any drive of ZOLT_DRIVES");
  const std::string hub = program_dir();
  const DosResult<uint8_t> attributes = util_files().get_attributes(hub);
  // A bare drive name keeps that drive's own current directory.
  if (hub.size() > 2 && (!attributes.ok() || (attributes.value & dos_attr::kDirectory) == 0))
    runtime_error_exit(dos_error::kPathNotFound, "change to the hub's directory",
                       hub + " (" + program_system_dir() + ")",
                       std::string(attributes.ok() ? "it is not a directory" : "it does not exist") +
                           "; set ZOLT_HOME to the hub's directory");
  enter_directory(hub);
}

}  // namespace zolt
