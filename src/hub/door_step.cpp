#include "hub/door_step.h"

#include <string_view>

#include "door/door_state.h"
#include "hostlink/door_opening.h"
#include "hub/activity_log.h"
#include "hub/hub_state.h"
#include "hub/state_numbers.h"
#include "platform/dos/dos_view.h"
#include "platform/system.h"
#include "registry/bulletins.h"
#include "registry/usage_file.h"
#include "registry/working_files.h"
#include "util/exit_chain.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"
#include "util/path_helpers.h"
#include "util/shared_utilities.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

// The record of LORD's directory that starts keep in the hub's directory.
std::string directory_record_name() { return with_backslash(program_dir()) + "LORDDIR.ZLT"; }

}  // namespace

void build_file_names(System& system) {
  HubSettings& settings = hub_settings();
  settings.bulletin_dir = cut_text(with_backslash(settings.bulletin_dir), 80);
  refuse_system_directory(settings.bulletin_dir, "write the bulletins in", "name another with /A");
  build_working_names(door_state().drop_file_path, program_dir(), settings.bulletin_dir, door_state().node);
  const WorkingFiles& w = working_files();
  // Temporaries that killed runs left behind go; a writer at work holds
  // its own locked. LORD's directory may hold thousands of other files:
  // what a start needs there is looked up name by name, a missing name
  // answered by the directory's record in the hub's directory while the
  // directory is unchanged, and its temporaries are those the view knows
  // without a read: those of a listing a lookup read, else the record's,
  // however old (a temporary made since has its writer at work, or goes
  // at the start that next reads the directory: a call's first, when its
  // launch batch is missing and the directory has changed since the
  // record).
  for (const std::string& dir : {program_dir(), settings.bulletin_dir}) remove_stale_temporaries(dir);
  set_usage_working_name(w.usage_file);
  util_files().keep_directory_record(door_state().drop_file_path.empty() ? "." : door_state().drop_file_path,
                                     directory_record_name());
  if (file_exists(w.launch_batch)) delete_file(w.launch_batch);
  const bool returned = file_exists(w.semaphore);
  remove_known_stale_temporaries(door_state().drop_file_path);
  write_activity_line(*system.clock, returned ? ActivityEvent::Returned : ActivityEvent::Entered);
  if (returned) delete_file(w.semaphore);
}

void bulletin_exit_handler() {
  const HubSettings& s = hub_settings();
  write_bulletins(std::string_view(s.usage_colours, 3), std::string_view(s.topten_colours, 3), hub_state().pending_use);
}

uint16_t open_door_step(System& system) {
  // The drop file is looked up before its directory is known for sure:
  // the record, which names its directory, is taken from the start.
  util_files().use_directory_record(directory_record_name());
  open_door(system);
  build_file_names(system);
  push_exit_handler("bulletins", bulletin_exit_handler);
  return kRebalanceList;
}

}  // namespace zolt
