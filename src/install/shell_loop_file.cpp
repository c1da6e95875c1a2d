/*
 * Puts the generated script on disk: the file is replaced first, then made executable by name.
 */
#include "install/safe_files.h"
#include "install/shell_loop.h"
#include "platform/dos/dos_view.h"

namespace zolt {

bool write_shell_loop(DosView& fs, const ShellLoop& loop, std::string_view dos_name) {
  replace_file(dos_name, shell_loop_text(loop));
  return fs.make_executable(dos_name).ok();
}

}  // namespace zolt
