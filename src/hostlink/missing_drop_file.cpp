#include "hostlink/missing_drop_file.h"

#include <optional>
#include <string>

#include "door/door_state.h"
#include "door/sysop_notice.h"
#include "util/path_helpers.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

// "C:\LORD (/srv/bbs/LORD)"; "D:\LORD (on no drive of ZOLT_DRIVES)" for a
// drive that is not mapped.
std::string both_names(const DosView& fs, const std::string& dos) {
  const std::string full = fs.full_path(dos);
  const std::optional<std::string> system = fs.system_path(dos);
  return full + (system ? " (" + *system + ")" : " (on no drive of ZOLT_DRIVES)");
}

// Not there: the name, its directory or its drive.
bool is_absence(int code) {
  return code == dos_error::kFileNotFound || code == dos_error::kPathNotFound || code == dos_error::kInvalidDrive;
}

}  // namespace

void explain_missing_drop_file(DosView& fs) {
  const DoorState& d = door_state();
  const std::string name = cut_text(with_backslash(d.drop_file_path) + "INFO." + int_to_text(d.node), kMaxPath);
  // A look that fails for another reason than an absence is the drop
  // file's own stop, with the system's reason.
  const DosResult<uint8_t> look = fs.get_attributes(name);
  if (look.ok() || !is_absence(look.code)) return;
  const std::string dir = d.drop_file_path.empty() ? std::string(".") : without_backslash(d.drop_file_path);
  const DosResult<uint8_t> dir_look = fs.get_attributes(dir);
  if (!dir_look.ok() && is_absence(dir_look.code)) {
    tell_sysop("LORD's directory " + both_names(fs, dir) +
               " does not exist: the /P switch (or DROPFILEPATH of the node file) must name it, as a drive of "
               "ZOLT_DRIVES sees it");
  } else if (dir_look.ok() && (dir_look.value & dos_attr::kDirectory) == 0) {
    tell_sysop("LORD's directory " + both_names(fs, dir) +
               " is not a directory: the /P switch (or DROPFILEPATH of the node file) must name LORD's directory");
  } else if (dir_look.ok()) {
    tell_sysop("LORD's drop file " + both_names(fs, name) +
               " is not there: LORD writes it when it runs the IGM on node " + int_to_text(d.node) +
               "; check the /N switch and LORD's directory /P");
  }
}

}  // namespace zolt
