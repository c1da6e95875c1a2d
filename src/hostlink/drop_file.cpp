#include "hostlink/drop_file.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "door/door_state.h"
#include "door/sysop_notice.h"
#include "hostlink/host_codes.h"
#include "hostlink/host_link_layer.h"
#include "platform/dos/dos_view.h"
#include "platform/system.h"
#include "serial/device_codes.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"
#include "util/path_helpers.h"
#include "util/shared_utilities.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

constexpr int kLines = 14;

// A failure to get at the drop file: the call that failed and the
// system's code and reason.
struct ReadFailure {
  const char* operation = nullptr;  // nullptr: the bytes were read
  DosStatus status;
};

// Reads the file's bytes (a missing file is tested before). Its own
// reader, since a failure here is the door's stop with its own message, not
// the run-time error of the file helpers.
ReadFailure read_bytes(DosView& fs, const std::string& name, std::string& bytes) {
  DosResult<int> h = fs.open(name, OpenMode::Read);
  if (!h.ok()) return {"open", {h.code, h.reason}};
  std::array<uint8_t, 512> buf{};
  ReadFailure failure;
  for (;;) {
    DosResult<size_t> r = fs.read(h.value, buf);
    if (!r.ok()) {
      failure = {"read", {r.code, r.reason}};
      break;
    }
    bytes.append(reinterpret_cast<const char*>(buf.data()), r.value);
    // Fourteen lines of a few dozen characters each are far below this.
    if (r.value < buf.size() || bytes.size() > size_t{64} * 1024) break;
  }
  DosStatus closed = fs.close(h.value);
  if (!failure.operation && !closed.ok()) failure = {"close", closed};
  return failure;
}

bool is_absence(int code) { return code == dos_error::kFileNotFound || code == dos_error::kPathNotFound; }

// The stop for a drop file that is there but cannot be got at: what failed
// and why, in the system's words (too many open files, permission denied,
// an input/output error), so that it is not taken for a run that LORD did
// not start.
void stop_on_failure(const char* operation, const std::string& name, const DosStatus& status) {
  fatal_exit("Cannot " + std::string(operation) + " INFO.* File! " + name + ": " +
                 (status.reason.empty() ? "DOS error " + int_to_text(status.code) : status.reason),
             5);
}

// Stops the run unless the drop file is there to be read: a missing one
// (or a directory of that name) with the missing file's message, one that
// cannot be looked at with its cause.
void stop_unless_present(DosView& fs, const std::string& name) {
  DosResult<uint8_t> look = fs.get_attributes(name);
  if (!look.ok() && !is_absence(look.code)) stop_on_failure("open", name, {look.code, look.reason});
  if (!file_exists(name)) fatal_exit("Error opening INFO.* File! " + name, 5);
}

// The first fourteen lines of the bytes; missing lines stay empty.
void split_lines(std::string_view bytes, std::array<std::string, kLines>& lines) {
  int n = 0;
  std::string current;
  bool have_line = false;
  for (size_t i = 0; i < bytes.size() && n < kLines; ++i) {
    char b = bytes[i];
    if (b == 0x1A) break;
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines[static_cast<size_t>(n++)] = cut_text(current);
      current.clear();
      have_line = false;
      continue;
    }
    current += b;
    have_line = true;
  }
  if (have_line && n < kLines) lines[static_cast<size_t>(n)] = cut_text(current);
}

// The drop file as the system has it now: its bytes and its last change.
DropFileIdentity identity_on_disk(DosView& fs, const std::string& name, std::string_view bytes) {
  DropFileIdentity id = identity_of_bytes(bytes);
  DosResult<FileStamp> stamp = fs.stamp(name);
  if (stamp.ok()) {
    id.changed_ns = stamp.value.changed_ns;
    id.device = stamp.value.device;
    id.inode = stamp.value.inode;
  }
  return id;
}

// 1675 ticks are 92 seconds.
int32_t ticks_for_ms(int64_t ms) { return static_cast<int32_t>((ms * 1675 + 46000) / 92000); }
int64_t ms_for_ticks(int64_t ticks) { return (ticks * 92000 + 837) / 1675; }

// A carry that cannot be kept: the sysop learns it from the log (the
// system's log when the door keeps none or the log cannot take it).
void log_carry_failure(const std::string& name, const DosStatus& status, std::string_view outcome) {
  const std::string line = "The time carried between runs cannot be kept in " + name + " (" +
                           (status.reason.empty() ? "error " + int_to_text(status.code) : status.reason) +
                           "): " + std::string(outcome);
  note_for_sysop(line);
}

// The graphics mode a line 2 code gives: 3 is ANSI, anything else plain.
int8_t graphics_mode_of(int32_t code) { return code == 3 ? 1 : 0; }

}  // namespace

int32_t graphics_code_for(int8_t graphics_mode, int32_t code_read) {
  if (graphics_mode == graphics_mode_of(code_read)) return code_read;
  return graphics_mode + 1;
}

int64_t host_time_used_ms() {
  const HostLinkState& h = host_link_state();
  const int32_t started = h.host_timer.expiry_tick - h.host_timer.start_tick;
  const int32_t left = timer_ticks_left(h.host_timer);
  // A timer that has run out has used all of its time, whatever the ticks
  // give back in ms (unless it was cut to one day).
  if (left == 0 && started == ticks_for_ms(h.host_time_ms)) return h.host_time_ms;
  return std::min(ms_for_ticks(started - left), h.host_time_ms);
}

void limit_time_left_to_host_timer() {
  const HostLinkState& h = host_link_state();
  if (!h.drop_file_read || h.carried_ms == 0) return;
  const int32_t host_seconds = timer_seconds_left(h.host_timer);
  if (host_seconds < seconds_left()) set_time_left_seconds(host_seconds);
}

HostLinkState& host_link_state() { return host_link_layer().state; }

void reset_host_link_state() { host_link_state() = HostLinkState{}; }

bool rip_flag() { return host_link_state().rip; }

bool read_host_drop_file(DosView& fs) {
  DoorState& d = door_state();
  HostLinkState& h = host_link_state();
  if (d.node == 0) set_local(true);
  d.player_file = cut_text(with_backslash(d.drop_file_path) + d.player_file, 79);
  h.drop_file_name = cut_text(with_backslash(d.drop_file_path) + "INFO." + int_to_text(d.node), 79);
  std::array<std::string, kLines> line;
  std::string bytes;
  stop_unless_present(fs, h.drop_file_name);
  if (const ReadFailure failed = read_bytes(fs, h.drop_file_name, bytes); failed.operation) {
    // Gone between the look and the open: it was not found after all.
    if (is_absence(failed.status.code)) fatal_exit("The INFO.* file was Not found!", 5);
    stop_on_failure(failed.operation, h.drop_file_name, failed.status);
  }
  split_lines(bytes, line);
  h.drop_file_read = true;
  h.file_read = identity_on_disk(fs, h.drop_file_name, bytes);
  const std::string hub_dir = program_dir();
  h.time_carry_name = hub_dir.empty() ? std::string() : time_carry_name(hub_dir, d.node);

  d.user_number = static_cast<uint16_t>(text_to_int(line[0]) & 0xFFFF);
  h.graphics_code = text_to_int(line[1]);
  d.graphics_mode = graphics_mode_of(h.graphics_code);
  if (upper_text(line[2]).find("YES") != std::string::npos) h.rip = true;
  if (upper_text(line[3]).find("YES") != std::string::npos) h.fairy = true;
  d.time_left = text_to_int(line[4]);
  h.minutes_read = d.time_left;
  h.carried_ms = 0;
  if (h.minutes_read > 0 && !h.time_carry_name.empty())
    h.carried_ms = read_time_carry(fs, h.time_carry_name, h.file_read);
  h.host_time_ms = h.minutes_read > 0 ? int64_t{h.minutes_read} * 60000 - h.carried_ms : 0;
  timer_start_ticks(h.host_timer, ticks_for_ms(h.host_time_ms));
  // Kept in LORD's form, codes and all, so that it is written back as LORD
  // and the next IGM read it; the name filter shows it in colour.
  user_record().caller_name = cut_text(capitalize_host_text(line[5]), 40);
  set_user_first_name(upper_text(line[6]));
  set_user_last_name(upper_text(line[7]));
  d.comport = static_cast<uint8_t>(text_to_int(line[8]) & 0xFF);
  d.caller_baud = text_to_int(line[9]);
  d.locked_baud = text_to_int(line[10]);
  if (upper_text(line[11]) == "INTERNAL") h.fossil = false;
  h.host_status_text = line[12];
  if (upper_text(line[13]) == "CLEAN MODE OFF") h.clean = false;
  if (!h.fossil) d.device_kind = kDeviceUart;
  return h.fossil;
}

namespace {

// The fourteen lines as written back, with `minutes` on line 5.
std::string drop_file_text(int32_t minutes) {
  DoorState& d = door_state();
  HostLinkState& h = host_link_state();
  const std::string lines[kLines] = {
      int_to_text(d.user_number),
      int_to_text(graphics_code_for(d.graphics_mode, h.graphics_code)),
      "RIP " + upper_text(yes_no_text(h.rip)),
      "FAIRY " + upper_text(yes_no_text(h.fairy)),
      int_to_text(minutes),
      user_record().caller_name,
      user_first_name(),
      user_last_name(),
      int_to_text(d.comport),
      int_to_text(d.caller_baud),
      int_to_text(d.locked_baud),
      h.fossil ? "FOSSIL" : "INTERNAL",
      h.host_status_text,
      h.clean ? "CLEAN MODE ON" : "CLEAN MODE OFF",
  };
  std::string text;
  for (const std::string& line : lines) text += cut_text(line) + "\r\n";
  return text;
}

}  // namespace

void write_host_drop_file() {
  HostLinkState& h = host_link_state();
  const std::string& name = h.drop_file_name;
  const int64_t used_ms = host_time_used_ms();
  const CountedTime counted = count_run(h.minutes_read, h.carried_ms, used_ms);
  std::string text = drop_file_text(counted.minutes);
  // Written over itself, so that a kill never leaves the next run a drop
  // file cut short. Nothing is flushed to the disk: the file and its carry
  // matter only to what runs next in this call, a power cut ends the call,
  // and LORD writes the file anew for the next one (which drops the carry).
  TimeCarry carry;
  carry.read = {TimeCarry::Kind::Read, h.carried_ms, h.file_read};
  carry.written = {TimeCarry::Kind::Writing, counted.carried_ms, identity_of_bytes(text)};
  DosStatus kept = h.time_carry_name.empty() ? DosStatus{dos_error::kPathNotFound, "the hub's directory is on no drive"}
                                             : try_overwrite_small_file(h.time_carry_name, time_carry_text(carry));
  if (!kept.ok()) {
    log_carry_failure(h.time_carry_name.empty() ? time_carry_name("", door_state().node) : h.time_carry_name, kept,
                      "line 5 of " + name + " is rounded to the nearest minute.");
    overwrite_small_file(name, drop_file_text(nearest_minutes_left(h.minutes_read, h.carried_ms, used_ms)));
    return;
  }
  overwrite_small_file(name, text);
  carry.read = {};
  carry.written.kind = TimeCarry::Kind::Written;
  carry.written.file = identity_on_disk(util_files(), name, text);
  kept = try_overwrite_small_file(h.time_carry_name, time_carry_text(carry));
  if (!kept.ok()) log_carry_failure(h.time_carry_name, kept, "the next run may start without it.");
}

}  // namespace zolt
