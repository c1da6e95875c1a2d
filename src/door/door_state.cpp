#include "door/door_state.h"

#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/caller_notice.h"
#include "door/control_output.h"
#include "door/output_wait.h"
#include "door/prompts.h"
#include "door/screen_snapshots.h"
#include "platform/system.h"
#include "platform/system_log.h"
#include "serial/port_ops.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/file_helpers.h"
#include "util/local_console.h"
#include "util/program_end.h"
#include "util/runtime_error.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

DoorState g_door;
UserRecord g_user;
System* g_system = nullptr;  // given to init_door_layer

std::string rebuild_full_name(std::string_view first, std::string_view last) {
  std::string full = capitalize_text(first);
  std::string cap_last = capitalize_text(last);
  if (!cap_last.empty()) full += " " + cap_last;
  while (!full.empty() && full.back() == ' ') full.pop_back();
  return cut_text(full, 80);
}

}  // namespace

DoorState& door_state() { return g_door; }
UserRecord& user_record() { return g_user; }

System& door_system() { return *g_system; }

void reset_door_state() {
  g_door = DoorState{};
  g_user = UserRecord{};
}

std::string default_name_text() {
  // Kept scrambled so that the name does not stand in the binary as text.
  static constexpr uint8_t kScrambled[8] = {0x09, 0x2e, 0x28, 0x3b, 0x34, 0x3d, 0x3f, 0x28};
  std::string name;
  for (uint8_t b : kScrambled) name += static_cast<char>(b ^ 0x5A);
  return name;
}

std::string_view month_abbreviation(int month) {
  static constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return "";
  return kMonths[month - 1];
}

void set_local(bool on) {
  g_user.local_mode = on;
  g_door.output_target = on ? OutputTarget::LocalOnly : OutputTarget::Both;
}
bool is_local() { return g_user.local_mode; }

void set_active(bool on) {
  g_user.door_active = on;
  if (on) {
    g_door.ever_active = true;
    g_user.status_page = 255;
    g_door.output_target = OutputTarget::Both;
  } else {
    g_door.output_target = OutputTarget::LocalOnly;
  }
}
bool is_active() { return g_user.door_active; }

void set_program_name(std::string_view text) { g_door.program_name_text = cut_text(text, 60); }
std::string program_name() { return g_door.program_name_text; }
void set_program_version(std::string_view text) { g_door.program_version_text = cut_text(text, 10); }
std::string program_version() { return g_door.program_version_text; }
void set_status_page(uint8_t page) { g_user.status_page = page; }
uint8_t status_page() { return g_user.status_page; }

void set_user_name(std::string_view text) { g_user.caller_name = cut_text(capitalize_text(text), 40); }

std::string user_name() {
  if (g_door.name_filter) return g_door.name_filter(g_user);
  return g_user.caller_name;
}

void set_sysop_first_name(std::string_view text) {
  g_user.sysop_first_name = cut_text(upper_text(text), 40);
  g_user.sysop_full_name = rebuild_full_name(g_user.sysop_first_name, g_user.sysop_last_name);
}
void set_sysop_last_name(std::string_view text) {
  g_user.sysop_last_name = cut_text(capitalize_text(text), 40);
  g_user.sysop_full_name = rebuild_full_name(g_user.sysop_first_name, g_user.sysop_last_name);
}
void set_user_first_name(std::string_view text) {
  g_user.user_first_name = cut_text(capitalize_text(text), 40);
  g_user.user_full_name = rebuild_full_name(g_user.user_first_name, g_user.user_last_name);
}
void set_user_last_name(std::string_view text) {
  g_user.user_last_name = cut_text(capitalize_text(text), 40);
  g_user.user_full_name = rebuild_full_name(g_user.user_first_name, g_user.user_last_name);
}
std::string sysop_first_name() { return g_user.sysop_first_name; }
std::string sysop_last_name() { return g_user.sysop_last_name; }
std::string sysop_full_name() { return g_user.sysop_full_name; }
std::string user_first_name() { return g_user.user_first_name; }
std::string user_last_name() { return g_user.user_last_name; }
std::string user_full_name() { return g_user.user_full_name; }

void set_bbs_type(std::string_view text) { g_door.bbs_type = cut_text(upper_text(text), 20); }
void set_bbs_name(std::string_view text) { g_door.bbs_name = cut_text(text, 50); }
void set_log_file(std::string_view text) { g_door.log_file = cut_text(text, 79); }
void set_drop_file_path(std::string_view text) { g_door.drop_file_path = cut_text(text, 79); }

void set_time_left_minutes(int32_t minutes) { set_time_left_seconds(minutes * 60); }
void set_time_left_seconds(int32_t seconds) { timer_start(g_door.time_left_timer, seconds); }
int32_t seconds_left() { return timer_seconds_left(g_door.time_left_timer); }

bool logging_on() { return !g_door.log_file.empty(); }

void log_line(std::string_view text) {
  // A failure while the line is written ends the run through the run-time
  // error exit, which would log it here again: that line fails as the log
  // did (the exit then finds another place for it), and the lock is never
  // taken twice.
  static bool writing = false;
  if (g_door.log_file.empty()) return;
  if (writing) end_program(runtime_error_exit_code());
  writing = true;
  struct Done {
    ~Done() { writing = false; }
  } done;
  // Every node of a board appends to the one log: each line lands whole
  // after the others, none torn or lost, and the nodes do not queue for
  // one another to add theirs.
  append_shared_line(g_door.log_file, text);
}

void log_event(std::string_view text) {
  if (!logging_on()) return;
  g_door.run_time = door_system().clock->time_of_day();
  const DosTime& t = g_door.run_time;
  std::string line = "> " + pad_left(int_to_text(g_door.run_date.day), '0', 2) + "-" +
                     std::string(month_abbreviation(g_door.run_date.month)) + " " +
                     pad_left(int_to_text(t.hour), '0', 2) + ":" + pad_left(int_to_text(t.minute), '0', 2) + ":" +
                     pad_left(int_to_text(t.second), '0', 2) + " " + g_door.program_name_text + " Node " +
                     int_to_text(g_door.node) + " " + g_user.caller_name + " " + std::string(text);
  log_line(strip_codes(line));
}

void fatal_exit(std::string_view text, int seconds) {
  if (is_active()) fatal_stop(text, seconds);
}

void fatal_stop(std::string_view text, int seconds) {
  System& system = door_system();
  system.screen->set_text_attr(0x0F);
  local_stdout_line("");
  // Standard error as well: a sysop who sees no screen (a service, journald)
  // still learns why the door ended.
  const bool on_standard_error = local_error_line(text);
  local_stdout_line("");
  if (logging_on()) {
    try {
      log_event(text);
    } catch (const ProgramEnd&) {
      // The log could not take it (that error has been reported already).
      if (!on_standard_error) write_system_log_line(text);
      throw;
    }
  } else if (!on_standard_error) {
    write_system_log_line(text);
  }
  if (system.front) system.front->present(*system.screen, true);
  // The wait lets the sysop read the message, and the caller what was sent
  // last, which goes to the line first; keys are not read. With the caller
  // gone and no screen drawn there is no one to read it, and the node is
  // freed at once.
  const bool caller_gone = !is_local() && !port_carrier();
  if (caller_gone && system.front && !system.front->draws_screen()) end_program(0);
  send_waiting_output();
  TickTimer wait;
  timer_start(wait, seconds < 0 ? 0 : (seconds > 255 ? 255 : seconds));
  // No wait asked for (a stop from outside): none, not the rest of a tick.
  while (seconds > 0 && !timer_expired(wait)) {
    int32_t ticks = timer_ticks_left(wait);
    int ms = ticks <= 0 ? 55 : static_cast<int>(std::min<int64_t>(int64_t{ticks} * 55 + 1, 1000));
    system.clock->wait(ms, {});
  }
  end_program(0);
}

void reset_door_layer() {
  reset_door_state();
  reset_code_parser();
  reset_output_watch();
  set_output_in_runs(true);
  reset_prompts();
  reset_call_guards();
  emulator_reset();
  emulator_detach();
  g_system = nullptr;
}

void init_door_layer(System& system) {
  g_system = &system;
  push_exit_handler("door", door_exit_handler);
  watch_output_waits();
  // A run-time error reaches the door log like the door's own stops.
  runtime_error_logger() = [](const std::string& line) {
    tell_caller_door_failed();
    if (!logging_on()) return false;
    log_event(line);
    return true;
  };
  save_screen(g_door.saved_screens, 0);
  console_services().cursor_shape = read_cursor_shape();
  // Linux opens files shared (deny none) by default; there is no separate
  // sharing service to test for.
  g_door.run_date = system.clock->date();
  detect_multitasker();
  std::string name = default_name_text();
  set_user_name(name);
  set_user_first_name(name);
  set_sysop_first_name(name);
  set_user_last_name("");
  set_sysop_last_name("");
  // The colours, edit colours, graphics mode and key source start as
  // DoorState has them; the local attribute follows the door's colours.
  system.screen->set_text_attr(0x07);
  set_active(false);
  set_local(true);
  set_status_page(0);
  set_time_left_minutes(120);
  // Local mode leaves output to the local screen only; the run starts with
  // both sides.
  g_door.output_target = OutputTarget::Both;
  system.screen->clear_window();
}

}  // namespace zolt
