/*
 * Takes the settings held in DoorState, opens the caller's port or goes local, and writes the
 * banner. The steps depend on their order: the hook runs before the time and the port number are
 * read, and the port is open before the first output. A port that fails to open ends the run
 * through fatal_stop.
 */
#include "door/port_opening.h"

#include <algorithm>

#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "door/sysop_notice.h"
#include "platform/system.h"
#include "serial/port_ops.h"
#include "util/console_services.h"

namespace zolt {

namespace {

constexpr int kBoxInner = 33;
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4', kVertical = '\xB3';

// The door layer's credit lines, centred in the box.
constexpr const char* kCredits[] = {
    "ZOLT door layer",
    "serial, telnet and local calls",
    "with sysop chat and status line",
    "for LORD in-game modules",
};

// Longer text is cut to the inner width; an odd spare column goes to the right. A text of 30
// characters starts at (33 - 30) / 2 = 1, leaving one blank before it and two after.
std::string boxed(std::string_view text) {
  std::string inner(kBoxInner, ' ');
  size_t len = std::min(text.size(), static_cast<size_t>(kBoxInner));
  size_t start = (kBoxInner - len) / 2;
  inner.replace(start, len, text.substr(0, len));
  return kVertical + inner + kVertical;
}

// Each text is already padded to kBoxInner characters, since banner_lines adds only the side
// borders and does not pass it through boxed.
const char* multitasker_line(uint8_t kind) {
  switch (kind) {
    case kOs2:
      return "  Running in an OS/2 Dos Window  ";
    case kDesqview:
      return "   Using Time Slicing Routines   ";
    case kWindows:
      return "      Running under Windows      ";
    default:
      return nullptr;
  }
}

void open_port(DoorState& d) {
  int index = d.comport - 1;
  select_device(d.device_kind);
  port_open_keep(index, 4096, 4096);
  if (port_status() != 0) {
    // Why, for the sysop, beside the fixed text.
    if (!port_error_text().empty()) tell_sysop(port_error_text());
    fatal_stop("Async Structure was NOT initialized properly!", 3);
  }
  // Set only once the opening has succeeded: door_exit_handler restores the port's state only when
  // this is true.
  d.port_open = true;
  // The line's rate replaces the drop file's (a socket or a pipe reports
  // the UART clock rate, 115200).
  d.locked_baud = port_get_line().rate;
  // Saved before the modem lines are changed below; door_exit_handler hands this state back to the
  // port.
  d.port_state = port_save_state();
  port_set_modem(true, true);
  port_close_options(true, false);
  if (d.device_kind == kDeviceUart && uart_type(port_uart_base()) == 4) uart_fifo(port_uart_base(), true, 8);
}

}  // namespace

std::vector<std::string> banner_lines() {
  std::vector<std::string> lines;
  lines.push_back(kTopLeft + std::string(kBoxInner, kHorizontal) + kTopRight);
  for (const char* credit : kCredits) lines.push_back(boxed(credit));
  if (const char* m = multitasker_line(console_services().multitasker_kind))
    lines.push_back(kVertical + std::string(m) + kVertical);
  lines.push_back(kBottomLeft + std::string(kBoxInner, kHorizontal) + kBottomRight);
  return lines;
}

void open_door_port() {
  DoorState& d = door_state();
  set_active(true);
  door_system().screen->clear_window();
  use_bios_video();
  // Whatever the hook changes in DoorState still counts in the time cap and the port choice below.
  if (d.drop_file_hook) d.drop_file_hook();
  d.time_left = std::min(d.time_left, d.max_time);
  set_time_left_minutes(d.time_left);
  if (d.comport == 0) set_local(true);
  if (d.device_kind == kDeviceUart && d.irq != 0 && d.comport != 0) port_set_uart(d.comport - 1, 0, d.irq, 0);
  if (is_local()) {
    d.graphics_mode = 1;
  } else {
    open_port(d);
  }
  clear_screen();
  door_write("^PB0^PC40"_ctl);
  for (const std::string& line : banner_lines()) door_write_centered(line);
  door_write("^PC0F"_ctl);
}

}  // namespace zolt
