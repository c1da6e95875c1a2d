#include "hub/door_step.h"

#include <string_view>

#include "door/door_state.h"
#include "hostlink/door_opening.h"
#include "hub/activity_log.h"
#include "hub/hub_state.h"
#include "hub/state_numbers.h"
#include "platform/system.h"
#include "registry/bulletins.h"
#include "registry/usage_file.h"
#include "registry/working_files.h"
#include "util/exit_chain.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"
#include "util/path_helpers.h"
#include "util/text_limit.h"

namespace zolt {

void build_file_names(System& system) {
  HubSettings& settings = hub_settings();
  settings.bulletin_dir = cut_text(with_backslash(settings.bulletin_dir), 80);
  build_working_names(door_state().drop_file_path, program_dir(), settings.bulletin_dir, door_state().node);
  const WorkingFiles& w = working_files();
  // Temporaries that killed runs left behind go; a writer at work holds
  // its own locked. LORD's directory is searched right after the launch's
  // files were looked for there (in one search), so that the search takes
  // the listing just read.
  for (const std::string& dir : {program_dir(), settings.bulletin_dir}) remove_stale_temporaries(dir);
  set_usage_working_name(w.usage_file);
  const std::string launch_files[] = {w.launch_batch, w.semaphore};
  const std::vector<bool> there = files_exist_together(launch_files);
  if (there[0]) delete_file(w.launch_batch);
  bool returned = there[1];
  remove_stale_temporaries(door_state().drop_file_path);
  write_activity_line(*system.clock, returned ? ActivityEvent::Returned : ActivityEvent::Entered);
  if (returned) delete_file(w.semaphore);
}

void bulletin_exit_handler() {
  const HubSettings& s = hub_settings();
  write_bulletins(std::string_view(s.usage_colours, 3), std::string_view(s.topten_colours, 3), hub_state().pending_use);
}

uint16_t open_door_step(System& system) {
  open_door(system);
  build_file_names(system);
  push_exit_handler("bulletins", bulletin_exit_handler);
  return kRebalanceList;
}

}  // namespace zolt
