#include "util/path_helpers.h"

#include "platform/dos/dos_view.h"
#include "util/shared_utilities.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"
#include "util/util_layer.h"

namespace zolt {

namespace {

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

std::string program_system_dir() {
  System& system = util_system();
  std::optional<std::string> home = system.env ? system.env->get("ZOLT_HOME") : std::nullopt;
  return home && !home->empty() ? *home : system_parent(system.process.executable);
}

std::string program_dir() {
  if (util_layer().program_dir_cache.empty()) {
    std::optional<std::string> dos = util_files().dos_name(program_system_dir());
    if (dos) util_layer().program_dir_cache = cut_text(upper_text(without_backslash(*dos)), kMaxPath);
  }
  return util_layer().program_dir_cache;
}

std::string current_dir() {
  if (util_layer().start_dir.empty()) util_layer().start_dir = cut_text(util_files().current_dir(), kMaxPath);
  return util_layer().start_dir;
}

void reset_directory_caches() {
  util_layer().start_dir.clear();
  util_layer().program_dir_cache.clear();
}

}  // namespace zolt
