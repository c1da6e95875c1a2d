#include <filesystem>
#include <optional>
#include <system_error>

#include "install/safe_files.h"
#include "install/shell_loop.h"
#include "platform/dos_view.h"
#include "util/shared_utilities.h"

namespace zolt {

bool write_shell_loop(const ShellLoop& loop, std::string_view dos_name) {
  replace_file(dos_name, shell_loop_text(loop));
  std::optional<std::string> host = util_host().fs->host_path(dos_name);
  if (!host) return false;
  namespace stdfs = std::filesystem;
  std::error_code ec;
  stdfs::permissions(*host,
                     stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                         stdfs::perms::others_read | stdfs::perms::others_exec,
                     stdfs::perm_options::replace, ec);
  return !ec;
}

}  // namespace zolt
