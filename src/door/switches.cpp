/*
 * Turns command-line parameters and node-file lines into the door's settings. One table,
 * kSettings, serves both: a parameter finds its row by letter, a line by its first word, and the
 * row's function stores the value. The G switch reads its node file on the spot, so settings act
 * in the order they are met and a later one replaces an earlier one. Mistakes come back as texts
 * and do not stop the remaining parameters.
 */
#include "door/switches.h"

#include <array>
#include <utility>

#include "door/door_state.h"
#include "platform/system.h"
#include "serial/device_codes.h"
#include "util/file_helpers.h"
#include "util/number_helpers.h"
#include "util/path_helpers.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

// NodeFile names the node file, which is read at once (read_node_file);
// its setting has no `apply`.
enum class ValueKind : uint8_t { Number, Text, Ignored, NodeFile };

// One setting, reachable as a switch letter and (unless key is null) as a
// node-file key. `apply` gets the value as given and its number (0 for a
// text value).
struct Setting {
  char letter;
  const char* key;
  ValueKind kind;
  // `from_switch` tells the two sources apart; only the sysop's name uses it, to pick its
  // separator.
  void (*apply)(const std::string& value, int32_t number, bool from_switch);
};

// Keeps the low eight bits and does not limit the value: 255 stays 255, 256 becomes 0 and -1
// becomes 255.
uint8_t low_byte(int32_t n) { return static_cast<uint8_t>(n & 0xFF); }

// Reads the node number as it stands at the call, so a NODE setting has to come before a LOG or G
// setting whose default file name should carry it.
std::string node_text() { return int_to_text(door_state().node); }

constexpr std::array<Setting, 21> kSettings{{
    {'B', "LOCKEDBAUD", ValueKind::Number, [](const std::string&, int32_t n, bool) { door_state().locked_baud = n; }},
    {'C', "COMPORT", ValueKind::Number,
     [](const std::string&, int32_t n, bool) { door_state().comport = low_byte(n); }},
    {'D', "DEVICE", ValueKind::Number,
     [](const std::string&, int32_t n, bool) {
       door_state().device_kind = static_cast<uint8_t>(limit_to_range(n, kDeviceUart, kDeviceDigi14));
     }},
    {'F', "DFLPATH", ValueKind::Text,
     [](const std::string& v, int32_t, bool) {
       // The value is a directory; the file name in it is fixed.
       door_state().dfl_file = cut_text(with_backslash(v) + "ZUZODA.DFL", 79);
     }},
    {'G', nullptr, ValueKind::NodeFile, nullptr},
    {'H', "HOSTCFG", ValueKind::Text,
     [](const std::string& v, int32_t, bool) { door_state().host_cfg_file = cut_text(v, 79); }},
    {'I', "IRQNUM", ValueKind::Number, [](const std::string&, int32_t n, bool) { door_state().irq = low_byte(n); }},
    {'J', "ROUTECFG", ValueKind::Text,
     [](const std::string& v, int32_t, bool) {
       door_state().route_cfg_file = cut_text(with_backslash(v) + "ROUTE.CFG", 79);
     }},
    {'K', "KEYTIME", ValueKind::Number, [](const std::string&, int32_t n, bool) { door_state().key_timeout = n; }},
    {'L', "LOG", ValueKind::Text,
     [](const std::string& v, int32_t, bool) { set_log_file(complete_file_name(v, "NODE" + node_text(), ".LOG")); }},
    {'M', "MAX", ValueKind::Ignored, [](const std::string&, int32_t, bool) { door_state().graphics_mode = 4; }},
    {'N', "NODE", ValueKind::Number, [](const std::string&, int32_t n, bool) { door_state().node = low_byte(n); }},
    {'O', "KIBBSCFG", ValueKind::Text,
     [](const std::string& v, int32_t, bool) {
       door_state().kibbs_cfg_file = cut_text(with_backslash(v) + "KIBBS.CFG", 79);
     }},
    {'P', "DROPFILEPATH", ValueKind::Text,
     [](const std::string& v, int32_t, bool) { set_drop_file_path(with_backslash(v)); }},
    {'Q', "STATOFF", ValueKind::Ignored,
     [](const std::string&, int32_t, bool) { door_state().status_line_on = false; }},
    {'R', "RIP", ValueKind::Ignored, [](const std::string&, int32_t, bool) { door_state().graphics_mode = 3; }},
    {'S', "SYSOPNAME", ValueKind::Text,
     [](const std::string& v, int32_t, bool from_switch) { set_sysop_name_parts(v, from_switch ? '_' : ' '); }},
    {'T', "BBSTYPE", ValueKind::Text, [](const std::string& v, int32_t, bool) { set_bbs_type(v); }},
    {'W', "MAXTIMEON", ValueKind::Number,
     [](const std::string&, int32_t n, bool) { door_state().max_time = limit_to_range(n, 1, 1440); }},
    {'X', "BBSNAME", ValueKind::Text, [](const std::string& v, int32_t, bool) { set_bbs_name(v); }},
    {'Z', "ZIPPATH", ValueKind::Text,
     [](const std::string& v, int32_t, bool) { door_state().zip_path = cut_text(with_backslash(v), 79); }},
}};

// The letter must be upper case already, which apply_switch sees to; an unknown letter gives null.
const Setting* setting_for_letter(char letter) {
  for (const Setting& s : kSettings)
    if (s.letter == letter) return &s;
  return nullptr;
}

// Gives a key that stands alone an empty value. Without the added blank, find would return npos,
// npos + 1 would wrap to 0, and key_value would return the key itself as its value.
std::string line_with_blank(std::string_view line) {
  std::string l(line);
  if (l.find(' ') == std::string::npos) l += ' ';
  return l;
}

// Applies one parameter of the command line; the mistake it holds, or "".
std::string apply_switch(const std::string& parameter) {
  // The whole parameter is upper-cased, so text values are stored that way too. "/n2" becomes
  // letter N with the value "2".
  std::string p = upper_text(parameter);
  if (p.size() < 2 || (p[0] != '/' && p[0] != '-')) return {};
  std::string value = p.substr(2);
  // A letter with nothing after it changes nothing, even where the value is ignored: "/Q1" turns
  // the status line off, "/Q" does not.
  if (value.empty()) return {};
  const Setting* s = setting_for_letter(p[1]);
  if (!s) return {};
  // Must come before the calls of `apply`, which is null for this kind.
  if (s->kind == ValueKind::NodeFile) return read_node_file(value);
  if (s->kind == ValueKind::Number) {
    StrictNumber n = text_to_int_strict(value);
    s->apply(value, n.value, true);
    // The field keeps the 0 it received and the run goes on.
    if (n.error_position != 0) return "Invalid parameter! " + value + " Code = " + int_to_text(n.error_position);
    return {};
  }
  s->apply(value, 0, true);
  return {};
}

}  // namespace

// Compares the whole first word without regard to case, so "node 3" matches NODE and "NODES 3"
// does not.
bool key_matches(std::string_view key, std::string_view line) {
  return upper_text(text_field(line_with_blank(line), ' ', 1)) == upper_text(key);
}

// The value is everything after the first blank, later blanks included: "BBSNAME My Board" gives
// "My Board".
std::string key_value(std::string_view key, std::string_view line, std::string_view fallback) {
  if (!key_matches(key, line)) return std::string(fallback);
  std::string l = line_with_blank(line);
  return l.substr(l.find(' ') + 1);
}

int32_t key_number(std::string_view key, std::string_view line, int32_t fallback) {
  return text_to_int(key_value(key, line, int_to_text(fallback)));
}

// Fills in what the value leaves out: "C:\BBS\NODE2" with the default extension ".CFG" gives
// "C:\BBS\NODE2.CFG", and a name without a directory goes to the program's own. The cuts keep the
// result within 67 + 8 + 4 = 79 characters.
std::string complete_file_name(std::string_view value, std::string_view default_name,
                               std::string_view default_extension) {
  size_t dir_end = value.find_last_of("\\:");
  dir_end = dir_end == std::string_view::npos ? 0 : dir_end + 1;
  std::string_view dir = value.substr(0, dir_end);
  std::string_view rest = value.substr(dir_end);
  // Looked for after the directory only, so a dot in a directory name is not taken for an
  // extension.
  size_t dot = rest.rfind('.');
  std::string_view name = rest.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
  std::string d = dir.empty() ? with_backslash(program_dir()) : std::string(dir);
  std::string n = name.empty() ? std::string(default_name) : std::string(name);
  std::string e = ext.empty() ? std::string(default_extension) : std::string(ext);
  return cut_text(d, 67) + cut_text(n, 8) + cut_text(e, 4);
}

// Splits at the first separator and drops the later ones: "JOHN_Q_PUBLIC" gives JOHN and QPUBLIC.
// Without a separator the whole text is the first name and the last name is set empty.
void set_sysop_name_parts(std::string_view text, char separator) {
  size_t cut = text.find(separator);
  std::string first(text.substr(0, cut));
  std::string last;
  if (cut != std::string_view::npos)
    for (char c : text.substr(cut + 1))
      if (c != separator) last += c;
  set_sysop_first_name(upper_text(first));
  set_sysop_last_name(upper_text(last));
}

std::string read_node_file(std::string_view value) {
  std::string name = complete_file_name(value, "NODE" + node_text(), ".CFG");
  // Recorded even when the file turns out to be missing.
  door_state().node_cfg_file = cut_text(name, 79);
  // A missing file reads as one of no lines.
  if (!file_exists(name)) return "Configuration file, " + name + ", is missing!";
  const std::vector<std::string> lines = read_text_lines(name);
  for (const std::string& raw : lines) {
    std::string line = cut_text(upper_text(raw), 80);
    if (!line.empty() && line[0] == ';') continue;
    for (const Setting& s : kSettings) {
      // The G setting has no key, so a node file cannot call for another one.
      if (!s.key || !key_matches(s.key, line)) continue;
      std::string v = key_value(s.key, line, "");
      // A malformed number is not reported here, unlike one in a switch.
      s.apply(v, s.kind == ValueKind::Number ? text_to_int(v) : 0, false);
    }
  }
  return {};
}

// Takes the parameters in order, so a switch after G overrides the node file and one before it can
// be overridden by it.
std::vector<std::string> read_switches(const std::vector<std::string>& args) {
  std::vector<std::string> mistakes;
  for (const std::string& a : args)
    if (std::string mistake = apply_switch(a); !mistake.empty()) mistakes.push_back(std::move(mistake));
  return mistakes;
}

}  // namespace zolt
