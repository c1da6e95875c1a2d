#include "hostlink/drop_file.h"

#include <array>
#include <vector>

#include "door/door_state.h"
#include "hostlink/host_codes.h"
#include "platform/dos/dos_view.h"
#include "platform/system.h"
#include "serial/device_codes.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"
#include "util/path_helpers.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

constexpr int kLines = 14;

// Reads up to the first fourteen lines; false when the file cannot be
// opened or read (a missing file is tested before). Its own reader, since
// a failure here is the door's stop with its own message, not the run-time
// error of the file helpers.
bool read_lines(DosView& fs, const std::string& name, std::array<std::string, kLines>& lines) {
  DosResult<int> h = fs.open(name, OpenMode::Read);
  if (!h.ok()) return false;
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 512> buf{};
  bool ok = true;
  for (;;) {
    DosResult<size_t> r = fs.read(h.value, buf);
    if (!r.ok()) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.value));
    // Fourteen lines of a few dozen characters each are far below this.
    if (r.value < buf.size() || bytes.size() > size_t{64} * 1024) break;
  }
  if (!fs.close(h.value).ok()) ok = false;
  if (!ok) return false;
  int n = 0;
  std::string current;
  bool have_line = false;
  for (size_t i = 0; i < bytes.size() && n < kLines; ++i) {
    uint8_t b = bytes[i];
    if (b == 0x1A) break;
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines[static_cast<size_t>(n++)] = cut_text(current);
      current.clear();
      have_line = false;
      continue;
    }
    current += static_cast<char>(b);
    have_line = true;
  }
  if (have_line && n < kLines) lines[static_cast<size_t>(n)] = cut_text(current);
  return true;
}

// The graphics mode a line 2 code gives: 3 is ANSI, anything else plain.
int8_t graphics_mode_of(int32_t code) { return code == 3 ? 1 : 0; }

}  // namespace

int32_t graphics_code_for(int8_t graphics_mode, int32_t code_read) {
  if (graphics_mode == graphics_mode_of(code_read)) return code_read;
  return graphics_mode + 1;
}

int32_t host_minutes_left(const TickTimer& timer) {
  // 1675 ticks are 92 seconds; a minute is 60 * 1675 / 92 ticks. Rounded to
  // the nearest, so that a run costs the caller the time it took.
  const int64_t ticks = timer_ticks_left(timer);
  return static_cast<int32_t>((ticks * 92 + int64_t{30} * 1675) / (int64_t{60} * 1675));
}

HostLinkState& host_link_state() {
  static HostLinkState state;
  return state;
}

void reset_host_link_state() { host_link_state() = HostLinkState{}; }

bool rip_flag() { return host_link_state().rip; }

bool read_host_drop_file(DosView& fs) {
  DoorState& d = door_state();
  HostLinkState& h = host_link_state();
  if (d.node == 0) set_local(true);
  d.player_file = cut_text(with_backslash(d.drop_file_path) + d.player_file, 79);
  h.drop_file_name = cut_text(with_backslash(d.drop_file_path) + "INFO." + int_to_text(d.node), 79);
  std::array<std::string, kLines> line;
  if (!file_exists(h.drop_file_name)) fatal_exit("Error opening INFO.* File! " + h.drop_file_name, 5);
  if (!read_lines(fs, h.drop_file_name, line)) fatal_exit("The INFO.* file was Not found!", 5);
  h.drop_file_read = true;

  d.user_number = static_cast<uint16_t>(text_to_int(line[0]) & 0xFFFF);
  h.graphics_code = text_to_int(line[1]);
  d.graphics_mode = graphics_mode_of(h.graphics_code);
  if (upper_text(line[2]).find("YES") != std::string::npos) h.rip = true;
  if (upper_text(line[3]).find("YES") != std::string::npos) h.fairy = true;
  d.time_left = text_to_int(line[4]);
  timer_start(h.host_timer, d.time_left * 60);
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

void write_host_drop_file() {
  DoorState& d = door_state();
  HostLinkState& h = host_link_state();
  const std::string& name = h.drop_file_name;
  const int32_t minutes = host_minutes_left(h.host_timer);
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
  // Replaced whole, so that a kill never leaves the next run a drop file
  // cut short. Nothing is flushed to the disk: the file matters only to
  // what runs next in this call, a power cut ends the call, and LORD writes
  // the file anew for the next one.
  std::string text;
  for (const std::string& line : lines) text += cut_text(line) + "\r\n";
  overwrite_small_file(name, text);
}

}  // namespace zolt
