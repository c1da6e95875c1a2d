/*
 * Copies one whole file through memory and reports whether the destination name now stands for the
 * source's content.
 */
#include "install/safe_files.h"

#include <string>
#include <vector>

#include "platform/dos/dos_view.h"
#include "util/file_helpers.h"
#include "util/local_console.h"
#include "util/path_helpers.h"
#include "util/text_limit.h"

namespace zolt {

bool copy_file_checked(DosView& fs, std::string_view source_name, std::string_view destination_name) {
  // Cut first, so that the check, the console line and the replacement all use the same names.
  const std::string source = cut_text(source_name, kMaxPath);
  const std::string destination = cut_text(destination_name, kMaxPath);
  if (!file_exists(source)) return false;
  local_stdout_line("Copying " + source + " to " + destination);
  // Counts as copied: upgrade_from_older_release reads LORD's list from the destination on true.
  if (fs.same_file(source, destination)) return true;
  std::vector<uint8_t> bytes = read_raw_file(source);
  replace_file(destination, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

}  // namespace zolt
