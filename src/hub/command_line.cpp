#include "hub/command_line.h"

#include <string>

#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "hub/hub_state.h"
#include "hub/state_numbers.h"
#include "install/install.h"
#include "util/local_console.h"
#include "util/path_helpers.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

// A keyword that leaves the next state as it was.
constexpr uint16_t kKeepState = 0;

struct Keyword {
  const char* word;
  uint16_t state;  // the next state, or kKeepState
  bool HubSettings::*flag;
};

// UPGRADE goes to the same state as INSTALL and differs only by its flag.
constexpr Keyword kKeywords[] = {
    {"EDIT", kEditUsage, nullptr},
    {"INSTALL", kInstall, nullptr},
    {"UNINSTALL", kUninstall, nullptr},
    {"UPGRADE", kInstall, &HubSettings::upgrade},
    {"MULTI", kKeepState, &HubSettings::multi_copy},
};

void take_colours(char (&colours)[3], const std::string& value) {
  // A value shorter than three characters leaves the remaining colours as they were: "/1AB" sets
  // only the first two.
  for (size_t i = 0; i < 3 && i < value.size(); ++i) colours[i] = value[i];
}

constexpr const char* kKnownOptions[] = {"--help", "--version"};

}  // namespace

std::optional<std::string> unknown_option(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.rfind("--", 0) != 0) continue;
    bool known = false;
    for (const char* option : kKnownOptions) known = known || arg == option;
    if (!known) return arg;
  }
  return std::nullopt;
}

uint16_t usage_check(uint16_t next_state) {
  if (!hub_state().args.empty()) return next_state;
  set_active(false);
  clear_screen();
  const std::string name_version = program_name() + " " + program_version();
  door_write_line("^PC04**** One or more of the required param strings are missing!!!! ****"_ctl);
  door_write_line(ctl("^PC0EProper usage for ") + name_version + " is :");
  door_write_line("ZOLT.EXE %1 %2 [/H# /1### /2###] /A*");
  door_write_line("ZOLT.EXE INSTALL");
  door_write_line("ZOLT.EXE UNINSTALL");
  door_write_line("ZOLT.EXE EDIT");
  door_write_line("^PC07"_ctl);
  return kEnd;
}

uint16_t read_command_line(uint16_t next_state) {
  HubSettings& s = hub_settings();
  s.bulletin_dir = cut_text(with_backslash(program_dir()), 80);
  uint16_t result = next_state;
  for (const std::string& raw : hub_state().args) {
    const std::string param = upper_text(cut_text(raw, 255));
    for (const Keyword& k : kKeywords) {
      if (param != k.word) continue;
      if (k.flag) s.*(k.flag) = true;
      if (k.state != kKeepState) result = k.state;
    }
    if (param.size() < 2 || param[0] != '/') continue;
    const char letter = param[1];
    const std::string value = param.substr(2);
    bool invalid = false;
    switch (letter) {
      case '1':
        take_colours(s.usage_colours, value);
        break;
      case '2':
        take_colours(s.topten_colours, value);
        break;
      case 'A':
        s.bulletin_dir = cut_text(value, 80);
        break;
      case 'H': {
        // A value that is not a number reads as 0, which becomes 1 below.
        auto [number, error_position] = text_to_int_strict(value);
        invalid = error_position != 0;
        s.keep_entries = static_cast<uint8_t>(number & 0xFF);
        break;
      }
      case 'N': {
        // Node numbers are 0 to 255; a larger or negative one would land on
        // another node's files once cut to its low byte.
        auto [number, error_position] = text_to_int_strict(value);
        invalid = error_position == 0 && !value.empty() && (number < 0 || number > 255);
        break;
      }
      default:
        break;
    }
    if (s.keep_entries == 0) s.keep_entries = 1;
    if (s.keep_entries > 9) s.keep_entries = 9;
    if (invalid) {
      local_stdout_line("Invalid parameter :" + value);
      pause_prompt();
      result = kEnd;
    }
  }
  // A sysop's command names the hub's directory before it writes anything
  // there (its log line, the loops, the lists): install and uninstall above
  // their first question, the editor, whose screens follow, here.
  if (result == kEditUsage) local_stdout_line(hub_directory_line());
  return result;
}

}  // namespace zolt
