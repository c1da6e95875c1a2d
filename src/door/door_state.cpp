#include "door/door_state.h"

#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/caller_notice.h"
#include "door/control_output.h"
#include "door/door_layer.h"
#include "door/output_wait.h"
#include "door/prompts.h"
#include "door/screen_snapshots.h"
#include "platform/platform_layer.h"
#include "platform/system.h"
#include "platform/system_log.h"
#include "serial/port_ops.h"
#include "serial/serial_layer.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/file_helpers.h"
#include "util/local_console.h"
#include "util/program_end.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

std::string rebuild_full_name(std::string_view first, std::string_view last) {
  std::string full = capitalize_text(first);
  std::string cap_last = capitalize_text(last);
  if (!cap_last.empty()) full += " " + cap_last;
  while (!full.empty() && full.back() == ' ') full.pop_back();
  return cut_text(full, 80);
}

}  // namespace

DoorLayer g_door_layer;

DoorState& door_state() { return g_door_layer.door; }
UserRecord& user_record() { return g_door_layer.user; }

System& door_system() { return *g_door_layer.system; }

void reset_door_state() {
  g_door_layer.door = DoorState{};
  g_door_layer.user = UserRecord{};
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
  user_record().local_mode = on;
  door_state().output_target = on ? OutputTarget::LocalOnly : OutputTarget::Both;
}
bool is_local() { return user_record().local_mode; }

void set_active(bool on) {
  user_record().door_active = on;
  if (on) {
    door_state().ever_active = true;
    user_record().status_page = 255;
    door_state().output_target = OutputTarget::Both;
  } else {
    door_state().output_target = OutputTarget::LocalOnly;
  }
}
bool is_active() { return user_record().door_active; }

void set_program_name(std::string_view text) { door_state().program_name_text = cut_text(text, 60); }
std::string program_name() { return door_state().program_name_text; }
void set_program_version(std::string_view text) { door_state().program_version_text = cut_text(text, 10); }
std::string program_version() { return door_state().program_version_text; }
void set_status_page(uint8_t page) { user_record().status_page = page; }
uint8_t status_page() { return user_record().status_page; }

void set_user_name(std::string_view text) { user_record().caller_name = cut_text(capitalize_text(text), 40); }

std::string user_name() {
  if (door_state().name_filter) return door_state().name_filter(user_record());
  return user_record().caller_name;
}

void set_sysop_first_name(std::string_view text) {
  user_record().sysop_first_name = cut_text(upper_text(text), 40);
  user_record().sysop_full_name = rebuild_full_name(user_record().sysop_first_name, user_record().sysop_last_name);
}
void set_sysop_last_name(std::string_view text) {
  user_record().sysop_last_name = cut_text(capitalize_text(text), 40);
  user_record().sysop_full_name = rebuild_full_name(user_record().sysop_first_name, user_record().sysop_last_name);
}
void set_user_first_name(std::string_view text) {
  user_record().user_first_name = cut_text(capitalize_text(text), 40);
  user_record().user_full_name = rebuild_full_name(user_record().user_first_name, user_record().user_last_name);
}
void set_user_last_name(std::string_view text) {
  user_record().user_last_name = cut_text(capitalize_text(text), 40);
  user_record().user_full_name = rebuild_full_name(user_record().user_first_name, user_record().user_last_name);
}
std::string sysop_first_name() { return user_record().sysop_first_name; }
std::string sysop_last_name() { return user_record().sysop_last_name; }
std::string sysop_full_name() { return user_record().sysop_full_name; }
std::string user_first_name() { return user_record().user_first_name; }
std::string user_last_name() { return user_record().user_last_name; }
std::string user_full_name() { return user_record().user_full_name; }

void set_bbs_type(std::string_view text) { door_state().bbs_type = cut_text(upper_text(text), 20); }
void set_bbs_name(std::string_view text) { door_state().bbs_name = cut_text(text, 50); }
void set_log_file(std::string_view text) { door_state().log_file = cut_text(text, 79); }
void set_drop_file_path(std::string_view text) { door_state().drop_file_path = cut_text(text, 79); }

void set_time_left_minutes(int32_t minutes) { set_time_left_seconds(minutes * 60); }
void set_time_left_seconds(int32_t seconds) { timer_start(door_state().time_left_timer, seconds); }
int32_t seconds_left() { return timer_seconds_left(door_state().time_left_timer); }

bool logging_on() { return !door_state().log_file.empty(); }

void log_line(std::string_view text) {
  // A failure while the line is written ends the run through the run-time
  // error exit, which would log it here again: that line fails as the log
  // did (the exit then finds another place for it), and the lock is never
  // taken twice.
  bool& writing = g_door_layer.writing_log_line;
  if (door_state().log_file.empty()) return;
  if (writing) end_program(runtime_error_exit_code());
  writing = true;
  struct Done {
    bool& writing;
    ~Done() { writing = false; }
  } done{writing};
  // Every node of a board appends to the one log: each line lands whole
  // after the others, none torn or lost, and the nodes do not queue for
  // one another to add theirs.
  append_shared_line(door_state().log_file, text);
}

void log_event(std::string_view text) {
  if (!logging_on()) return;
  door_state().run_time = door_system().clock->time_of_day();
  const DosTime& t = door_state().run_time;
  std::string line = "> " + pad_left(int_to_text(door_state().run_date.day), '0', 2) + "-" +
                     std::string(month_abbreviation(door_state().run_date.month)) + " " +
                     pad_left(int_to_text(t.hour), '0', 2) + ":" + pad_left(int_to_text(t.minute), '0', 2) + ":" +
                     pad_left(int_to_text(t.second), '0', 2) + " " + door_state().program_name_text + " Node " +
                     int_to_text(door_state().node) + " " + user_record().caller_name + " " + std::string(text);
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
  local_error_line(text);
  local_stdout_line("");
  // The system's log whenever the door's log cannot take the line: the
  // sysop looks there next.
  if (logging_on()) {
    try {
      log_event(text);
    } catch (const ProgramEnd&) {
      // The log could not take it (that error has been reported already).
      write_system_log_line(text);
      throw;
    }
  } else {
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

void reset_door_layer() { g_door_layer = DoorLayer{}; }

void reset_layers_through_door() {
  reset_platform_layer();
  reset_util_layer();
  reset_serial_layer();
  reset_door_layer();
}

void init_door_layer(System& system) {
  g_door_layer.system = &system;
  push_exit_handler("door", door_exit_handler);
  watch_output_waits();
  // A run-time error reaches the door log like the door's own stops.
  runtime_error_logger() = [](const std::string& line) {
    tell_caller_door_failed();
    if (!logging_on()) return false;
    log_event(line);
    return true;
  };
  save_screen(door_state().saved_screens, 0);
  console_services().cursor_shape = read_cursor_shape();
  // Linux opens files shared (deny none) by default; there is no separate
  // sharing service to test for.
  door_state().run_date = system.clock->date();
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
  door_state().output_target = OutputTarget::Both;
  system.screen->clear_window();
}

}  // namespace zolt
