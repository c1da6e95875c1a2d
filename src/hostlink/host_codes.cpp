#include "hostlink/host_codes.h"

#include "door/door_state.h"
#include "hostlink/drop_file.h"
#include "util/text_helpers.h"

namespace zolt {

namespace {

struct HostCode {
  char code;
  std::string_view whole;   // convert_host_codes
  std::string_view stream;  // host_char_filter
};

// The two converters' tables, side by side. They differ only for `4, which
// the character hook turns into a foreground-only code so that the
// background stays as it was.
constexpr HostCode kHostCodes[] = {
    {'1', "\x10" "C01", "\x10" "C01"}, {'2', "\x10" "C02", "\x10" "C02"}, {'3', "\x10" "C03", "\x10" "C03"},
    {'4', "\x10" "C04", "\x10" "F4"},  {'5', "\x10" "C05", "\x10" "C05"}, {'6', "\x10" "C06", "\x10" "C06"},
    {'7', "\x10" "C07", "\x10" "C07"}, {'8', "\x10" "C08", "\x10" "C08"}, {'9', "\x10" "C09", "\x10" "C09"},
    {'0', "\x10" "C0A", "\x10" "C0A"}, {'!', "\x10" "C0B", "\x10" "C0B"}, {'@', "\x10" "C0C", "\x10" "C0C"},
    {'#', "\x10" "C0D", "\x10" "C0D"}, {'$', "\x10" "C0E", "\x10" "C0E"}, {'%', "\x10" "C0F", "\x10" "C0F"},
};

const HostCode* find_code(char c) {
  for (const HostCode& h : kHostCodes)
    if (h.code == c) return &h;
  return nullptr;
}

bool g_pending = false;

}  // namespace

std::string convert_host_codes(std::string_view text) {
  if (text.find('`') == std::string_view::npos) return std::string(text);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '`' || i + 1 == text.size()) {
      out += c;
      ++i;
      continue;
    }
    char next = text[i + 1];
    char up = upper_char(next);
    if (const HostCode* h = find_code(up)) {
      out += h->whole;
      i += 2;
    } else if (up == 'B') {
      i += 2;
    } else {
      out += '`';
      ++i;
    }
  }
  if (out.size() > 255) out.resize(255);
  return out;
}

std::string host_char_filter(char c) {
  if (c == '`') {
    if (!g_pending) {
      g_pending = true;
      return std::string();
    }
    return std::string(1, '`');
  }
  if (!g_pending) return std::string(1, c);
  g_pending = false;
  if (const HostCode* h = find_code(c)) return std::string(h->stream);
  std::string out(1, '`');
  out += c;
  return out;
}

bool host_filter_pending() { return g_pending; }
void reset_host_filter() { g_pending = false; }

void init_host_link() {
  reset_host_link_state();
  DoorState& d = door_state();
  d.name_filter = [](const UserRecord& user) { return convert_host_codes(user.caller_name); };
  // Only the backquote starts a host code, and only a pending one changes
  // the character after it.
  d.character_hook = CharacterHook(host_char_filter, "`", host_filter_pending);
}

}  // namespace zolt
