#include "hostlink/missing_drop_file.h"

#include <optional>
#include <string>

#include "door/door_state.h"
#include "door/sysop_notice.h"
#include "util/file_helpers.h"
#include "util/path_helpers.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

// "C:\LORD (/srv/bbs/LORD)", or the DOS name alone when no drive holds it.
std::string both_names(const DosView& fs, const std::string& dos) {
  const std::string full = fs.full_path(dos);
  const std::optional<std::string> system = fs.system_path(dos);
  return full + (system ? " (" + *system + ")" : " (on no drive of ZOLT_DRIVES)");
}

}  // namespace

void explain_missing_drop_file(DosView& fs) {
  const DoorState& d = door_state();
  const std::string name = cut_text(with_backslash(d.drop_file_path) + "INFO." + int_to_text(d.node), kMaxPath);
  if (file_exists(name)) return;
  const std::string dir = d.drop_file_path.empty() ? std::string(".") : without_backslash(d.drop_file_path);
  const DosResult<uint8_t> attributes = fs.get_attributes(dir);
  const bool dir_there = attributes.ok() && (attributes.value & dos_attr::kDirectory) != 0;
  if (!dir_there) {
    tell_sysop("LORD's directory " + both_names(fs, dir) +
               " does not exist: the /P switch (or DROPFILEPATH of the node file) must name it, as a drive of "
               "ZOLT_DRIVES sees it");
    return;
  }
  tell_sysop("LORD's drop file " + both_names(fs, name) +
             " is not there: LORD writes it when it runs the IGM on node " + int_to_text(d.node) +
             "; check the /N switch and LORD's directory /P");
}

}  // namespace zolt
