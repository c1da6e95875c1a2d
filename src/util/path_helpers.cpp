/*
 * Edits DOS path text and settles the program's two run-long directories. The home is chosen as a
 * system path, with the system-directory test steering the choice away from an installed binary's
 * location, then turned into a DOS name and cached. Both caches live in the shared utility layer,
 * where an empty string means not read yet.
 */
#include "util/path_helpers.h"

#include <filesystem>
#include <vector>

#include "platform/dos/dos_view.h"
#include "util/shared_utilities.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"
#include "util/util_layer.h"

namespace zolt {

namespace {

// The top directories of the system's own trees (is_system_directory).
constexpr const char* kSystemTrees[] = {"usr", "bin",  "sbin", "lib",  "lib32", "lib64", "libx32",
                                        "etc", "boot", "dev",  "proc", "sys",   "run"};

// A bare file name gives "." and "/zolt" gives "/", which is_system_directory then counts as the
// system's.
std::string system_parent(const std::string& system_file) {
  size_t slash = system_file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return system_file.substr(0, slash);
}

}  // namespace

std::string with_backslash(std::string_view path) {
  if (path.empty() || path.back() == '\\' || path.back() == ':') return cut_text(path);
  return cut_text(std::string(path) + "\\");
}

std::string without_backslash(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return cut_text(path);
}

bool is_system_directory(std::string_view dir) {
  if (dir.empty() || dir.front() != '/') return false;
  const std::filesystem::path normal = std::filesystem::path(dir).lexically_normal();
  std::vector<std::string> parts;
  // A trailing slash leaves an empty last part, skipped so that it does not count below. Symbolic
  // links are not followed.
  for (const std::filesystem::path& part : normal.relative_path())
    if (!part.empty()) parts.push_back(part.string());
  if (parts.empty()) return true;  // the root directory
  for (const char* top : kSystemTrees)
    if (parts[0] == top) return true;
  // "/opt/zolt/bin/x" matches through its third part, while "/opt/bin" has only two parts and does
  // not.
  return parts[0] == "opt" && parts.size() >= 3 && (parts[2] == "bin" || parts[2] == "sbin");
}

std::string program_system_dir() {
  System& system = util_system();
  std::optional<std::string> home = system.env ? system.env->get("ZOLT_HOME") : std::nullopt;
  // Taken unchecked, even when it names a system directory.
  if (home && !home->empty()) return *home;
  std::string executable_dir = system_parent(system.process.executable);
  if (!is_system_directory(executable_dir)) return executable_dir;
  if (!system.process.working_dir.empty()) return system.process.working_dir;
  return util_files().system_path(util_files().current_dir()).value_or(executable_dir);
}

std::string program_dir() {
  if (util_layer().program_dir_cache.empty()) {
    // A failed lookup leaves the cache empty, so the next call tries again.
    std::optional<std::string> dos = util_files().dos_name(program_system_dir());
    if (dos) util_layer().program_dir_cache = cut_text(upper_text(without_backslash(*dos)), kMaxPath);
  }
  return util_layer().program_dir_cache;
}

std::string current_dir() {
  // Later changes of the current directory do not show here until the caches are reset.
  if (util_layer().start_dir.empty()) util_layer().start_dir = cut_text(util_files().current_dir(), kMaxPath);
  return util_layer().start_dir;
}

void reset_directory_caches() {
  util_layer().start_dir.clear();
  util_layer().program_dir_cache.clear();
}

}  // namespace zolt
