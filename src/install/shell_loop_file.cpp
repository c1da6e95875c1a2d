#include "install/safe_files.h"
#include "install/shell_loop.h"
#include "platform/dos_view.h"
#include "util/shared_utilities.h"

namespace zolt {

bool write_shell_loop(const ShellLoop& loop, std::string_view dos_name) {
  replace_file(dos_name, shell_loop_text(loop));
  return util_system().fs->make_executable(dos_name).ok();
}

}  // namespace zolt
