/*
 * Labels the system log with the run's node and checks the drive map the sysop gave.
 * set_up_mistake returns the mistake and also hooks it to the run-time error logger;
 * refuse_set_up_mistake later ends the run with that text. The installed callbacks hold their own
 * copies of what they need, so they outlive the calls that made them.
 */
#include "hub/board_set_up.h"

#include <optional>

#include "door/door_state.h"
#include "door/sysop_notice.h"
#include "platform/dos/dos_names.h"
#include "platform/stderr.h"
#include "platform/system_log.h"
#include "util/program_end.h"
#include "util/runtime_error.h"
#include "util/text_helpers.h"

namespace zolt {

namespace {

// The node a /N (or -N) switch of the command line gives, 1 without one,
// as the door's switches read it.
int node_of(const std::vector<std::string>& args) {
  // The last switch wins, and only the low byte is kept: /N258 gives 2.
  int node = door_state().node;
  for (const std::string& a : args)
    if (a.size() >= 2 && (a[0] == '/' || a[0] == '-') && upper_char(a[1]) == 'N')
      node = text_to_int(a.substr(2)) & 0xFF;
  return node;
}

}  // namespace

void label_system_log(const std::vector<std::string>& args) {
  const int from_args = node_of(args);
  // Evaluated anew for each label, so it changes to the door's node once ever_active is set.
  system_log_label() = [from_args] {
    return "Node " + int_to_text(door_state().ever_active ? door_state().node : from_args) + ": ";
  };
}

std::string set_up_mistake(const Environment& env) {
  const std::optional<std::string> drives = env.get("ZOLT_DRIVES");
  const std::string problem = drives ? drive_map_problem(*drives) : std::string();
  if (problem.empty()) return "";
  std::string mistake = "ZOLT_DRIVES: " + problem;
  // The flag lives in the callback, so repeated errors write the mistake once.
  runtime_error_logger() = [mistake, said = false](const std::string&) mutable {
    if (!said) {
      write_standard_error_line(mistake);
      write_system_log_line(mistake);
    }
    said = true;
    return false;
  };
  return mistake;
}

void refuse_set_up_mistake(const std::string& mistake) {
  if (mistake.empty()) return;
  tell_sysop(mistake);
  end_program(runtime_error_exit_code());
}

}  // namespace zolt
