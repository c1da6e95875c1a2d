// The door state: the one record of the call (who, where, how long, what the
// caller's terminal shows), the user record, the hooks through which the host
// game adapts the door layer, and the operations around it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/clock.h"
#include "platform/text_screen.h"
#include "serial/device_codes.h"
#include "serial/uart_image.h"
#include "util/tick_timer.h"

namespace zolt {

struct System;

struct UserRecord {
  std::string caller_name;       // 40
  std::string sysop_first_name;  // 40
  std::string sysop_last_name;   // 40
  std::string sysop_full_name;   // 80
  std::string user_first_name;   // 40
  std::string user_last_name;    // 40
  std::string user_full_name;    // 80
  bool local_mode = true;
  bool door_active = false;
  uint8_t status_page = 0;
};

// A local screen snapshot: cells, cursor, colours, cursor shape and
// visibility, border.
struct ScreenSnapshot {
  uint8_t key = 0;
  std::array<Cell, kScreenCells> cells{};
  int cursor_col = 1;
  int cursor_row = 1;
  uint8_t foreground = 7;
  uint8_t background = 0;
  uint16_t cursor_shape = kDefaultCursorShape;
  bool cursor_shown = true;
  uint8_t border = 0;
};
using SavedScreens = std::list<ScreenSnapshot>;  // newest first

using NameFilter = std::function<std::string(const UserRecord&)>;
// The character hook: `convert` gives what a character becomes (possibly
// empty, possibly several characters). A hook made from a bare routine sees
// every character. A hook that names its special characters promises to
// give every other character back unchanged, and unchanged in its own
// state, while `holding` says it holds nothing back; the output path then
// passes runs of other characters without calling it.
struct CharacterHook {
  using Convert = std::function<std::string(char)>;

  CharacterHook() = default;
  CharacterHook(std::nullptr_t) {}
  template <typename F>
  requires std::is_invocable_r_v<std::string, F&, char> CharacterHook(F f) : convert(std::move(f)) {}
  // A converter that needs only `special_characters`, except while
  // `holding_now` says it holds one back (a code in progress).
  CharacterHook(Convert f, std::string_view special_characters, std::function<bool()> holding_now)
      : convert(std::move(f)), every(false), holding(std::move(holding_now)) {
    for (char c : special_characters) special[static_cast<uint8_t>(c)] = true;
  }

  explicit operator bool() const { return static_cast<bool>(convert); }
  std::string operator()(char c) const { return convert(c); }
  // True when `c` must go through `convert` now.
  bool touches(char c) const { return every || special[static_cast<uint8_t>(c)] || (holding && holding()); }
  // True when no character needs `convert` unless it is special.
  bool passes_others() const { return !every && !(holding && holding()); }
  bool is_special(char c) const { return every || special[static_cast<uint8_t>(c)]; }

  Convert convert;
  bool every = true;
  std::array<bool, 256> special{};
  std::function<bool()> holding;
};
using DropFileHook = std::function<bool()>;
using IdleHook = std::function<void()>;

enum class OutputTarget : uint8_t { Both = 0, LocalOnly = 1, CallerOnly = 2 };
enum class KeySource : uint8_t { Local = 0, Caller = 1, None = 2 };

struct DoorState {
  // Settings
  uint8_t node = 1;
  uint8_t comport = 1;
  uint8_t irq = 0;
  uint8_t device_kind = kDeviceUart;
  uint8_t screen_rows = 25;
  uint16_t user_number = 1;
  int32_t caller_baud = 0;
  int32_t locked_baud = 0;
  int32_t time_left = 120;
  int32_t max_time = 120;
  int32_t key_timeout = 180;
  std::string bbs_name;      // 50
  std::string pending_keys;  // 50
  bool status_line_on = true;
  std::string drop_file_path;  // 79, with a trailing backslash
  std::string log_file;        // 79
  std::string player_file = "PLAYER.DAT";
  // DOS-era settings that switches and node files still accept: stored as
  // given (node_cfg_file: the node file last read), read by nothing here.
  std::string node_cfg_file = "NONE";
  std::string host_cfg_file, zip_path;
  std::string route_cfg_file = "ROUTE.CFG";
  std::string kibbs_cfg_file = "KIBBS.CFG";
  std::string dfl_file = "ZUZODA.DFL";
  std::string bbs_type;  // 20, upper case
  std::string program_name_text = "ZUzoda";
  std::string program_version_text = "7.0";

  // Run-time part
  int8_t graphics_mode = 1;
  OutputTarget output_target = OutputTarget::Both;
  KeySource key_source = KeySource::None;
  uint8_t foreground = 7;
  uint8_t background = 0;
  std::array<uint8_t, 4> status_colours{11, 5, 15, 14};
  uint8_t edit_foreground = 7, edit_background = 1, edit_done_foreground = 15;
  char edit_fill = ' ';
  TickTimer time_left_timer;
  DosDate run_date;
  DosTime run_time;
  bool port_open = false;
  bool ever_active = false;  // the door was opened during this run
  PortImage port_state{};
  SavedScreens saved_screens;

  // Hooks
  NameFilter name_filter;
  CharacterHook character_hook;
  DropFileHook drop_file_hook;
  IdleHook idle_hook;
};

DoorState& door_state();
UserRecord& user_record();

// Initialisation with every default on `system` (its clock and screen);
// installs the door exit handler. The door layer keeps `system` for the
// run: every part of the door reaches the screen, keyboard, clock and
// front end through door_system().
void init_door_layer(System& system);
// The system the door layer was started on. A reference to the caller's
// record, not a copy, so that what it holds may be swapped during the run
// (tests swap the keyboard).
System& door_system();
// Every process-wide record of the door layer as a new run finds them: a
// fresh DoorLayer (door/door_layer.h) in place of the one there, so the
// emulator is on no screen and there is no system until init_door_layer.
void reset_door_layer();
// The records of the door layer and of every layer below it (platform,
// utilities, serial) as a new run finds them, the platform's first: what a
// fresh run of the door in the same process starts from (tests).
void reset_layers_through_door();
// Returns the door state and user record to their initial values and
// forgets the hooks (tests).
void reset_door_state();

// Accessors that do more than store and return.
void set_local(bool on);
bool is_local();
void set_active(bool on);
bool is_active();
void set_program_name(std::string_view text);
std::string program_name();
void set_program_version(std::string_view text);
std::string program_version();
void set_status_page(uint8_t page);
uint8_t status_page();
void set_user_name(std::string_view text);
std::string user_name();
void set_sysop_first_name(std::string_view text);
void set_sysop_last_name(std::string_view text);
void set_user_first_name(std::string_view text);
void set_user_last_name(std::string_view text);
std::string sysop_first_name();
std::string sysop_last_name();
std::string sysop_full_name();
std::string user_first_name();
std::string user_last_name();
std::string user_full_name();
void set_bbs_type(std::string_view text);
void set_bbs_name(std::string_view text);
void set_log_file(std::string_view text);
void set_drop_file_path(std::string_view text);
void set_time_left_minutes(int32_t minutes);
void set_time_left_seconds(int32_t seconds);
int32_t seconds_left();
bool logging_on();
// Appends one line to the log (nothing without a log file). The nodes of a
// board share the log: the line is added under the log's own lock, made
// whole first when the log is missing, so no line is torn or lost.
void log_line(std::string_view text);
void log_event(std::string_view text);
// The fatal stop: the text on the local screen and on standard error, a
// log line, a wait of `seconds` (0-255), exit code 0.
[[noreturn]] void fatal_stop(std::string_view text, int seconds);
// The door layer's stop on an error, which may return: the fatal stop
// while the door is active. While it is not (before the door opens, in a
// sysop command) it shows and logs nothing and returns, and the caller
// carries on. A caller that needs the stop whatever the door's state calls
// fatal_stop.
void fatal_exit(std::string_view text, int seconds);

// The built-in default name text (kept scrambled in the program).
std::string default_name_text();

// Month abbreviation "Jan" .. "Dec" (1-12); "" outside.
std::string_view month_abbreviation(int month);

}  // namespace zolt
