/*
 * Turns a chosen IGM into the node's launch batch and steers the state loop to its end. The steps
 * run in order: log line, pending use, screen, batch, flag, then kEnd.
 */
#include "hub/launch.h"

#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "hostlink/host_codes.h"
#include "hub/activity_log.h"
#include "hub/hub_state.h"
#include "hub/state_numbers.h"
#include "platform/system.h"
#include "registry/usage_file.h"
#include "registry/working_files.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

std::string launch_command_line(const std::string& command, int node) {
  std::string node_text = int_to_text(node);
  std::string line;
  // With node 12, "RUN * /N*" becomes "RUN 12 /N12".
  for (char c : command) {
    if (c == '*')
      line += node_text;
    else
      line += c;
  }
  return line;
}

uint16_t launch_igm(System& system, const std::string& command, const std::string& title) {
  std::string shown = convert_host_codes(title);
  std::string plain = strip_codes(shown);
  write_activity_line(*system.clock, ActivityEvent::Left, title);
  hub_state().pending_use = plain;
  clear_screen();
  door_write_centered(ctl("^PC0FGetting information to fire up : "));
  door_write_centered(shown);
  door_write_line(ctl("^PC07"));
  const WorkingFiles& w = working_files();
  // Whole or not at all: the batch loop never runs half a launch batch.
  replace_file(w.launch_batch, cut_text(launch_command_line(command, door_state().node)) + "\r\n" +
                                   cut_text("ECHO .> " + w.semaphore) + "\r\n");
  // Set after the batch is written, because run_hub turns this flag into exit code 1 and the loop
  // then calls that batch.
  hub_state().igm_launched = true;
  return kEnd;
}

}  // namespace zolt
