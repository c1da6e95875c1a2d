/*
 * Turns a backquote and the character after it into the door's control codes, in two ways that
 * share one table. convert_host_codes sees a whole text and can look ahead; host_char_filter gets
 * one character a call, so it keeps an open backquote as a flag in the host link state, which
 * host_filter_pending reports. init_host_link resets that state first and then installs both
 * converters in the door state.
 */
#include "hostlink/host_codes.h"

#include "door/control_text.h"
#include "door/door_state.h"
#include "hostlink/drop_file.h"
#include "hostlink/host_link_layer.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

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
    {'1', "^PC01"_ctl, "^PC01"_ctl}, {'2', "^PC02"_ctl, "^PC02"_ctl}, {'3', "^PC03"_ctl, "^PC03"_ctl},
    {'4', "^PC04"_ctl, "^PF4"_ctl},  {'5', "^PC05"_ctl, "^PC05"_ctl}, {'6', "^PC06"_ctl, "^PC06"_ctl},
    {'7', "^PC07"_ctl, "^PC07"_ctl}, {'8', "^PC08"_ctl, "^PC08"_ctl}, {'9', "^PC09"_ctl, "^PC09"_ctl},
    {'0', "^PC0A"_ctl, "^PC0A"_ctl}, {'!', "^PC0B"_ctl, "^PC0B"_ctl}, {'@', "^PC0C"_ctl, "^PC0C"_ctl},
    {'#', "^PC0D"_ctl, "^PC0D"_ctl}, {'$', "^PC0E"_ctl, "^PC0E"_ctl}, {'%', "^PC0F"_ctl, "^PC0F"_ctl},
};

const HostCode* find_code(char c) {
  for (const HostCode& h : kHostCodes)
    if (h.code == c) return &h;
  return nullptr;
}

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
      // No code follows, so only the backquote is consumed and the next character is looked at
      // afresh: "``2" gives a backquote and then ^PC02.
      out += '`';
      ++i;
    }
  }
  if (out.size() > 255) out.resize(255);
  return out;
}

std::string host_char_filter(char c) {
  bool& pending = host_link_state().filter_pending;
  if (c == '`') {
    if (!pending) {
      pending = true;
      return std::string();
    }
    // The flag stays set, because this second backquote may open a code itself: "``2" returns
    // nothing, then a backquote, then ^PC02.
    return std::string(1, '`');
  }
  if (!pending) return std::string(1, c);
  pending = false;
  if (const HostCode* h = find_code(c)) return std::string(h->stream);
  // Not a code after all: the backquote held back by the earlier call goes out now, in front of
  // this character.
  std::string out(1, '`');
  out += c;
  return out;
}

std::string capitalize_host_text(std::string_view text) {
  std::string s = cut_text(text);
  bool raised = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool code =
        s[i] == '`' && i + 1 < s.size() && (find_code(upper_char(s[i + 1])) || upper_char(s[i + 1]) == 'B');
    if (code) {
      // Steps over the code character as well, so that neither half of a code uses up the one
      // raised letter.
      ++i;
      continue;
    }
    s[i] = raised ? lower_char(s[i]) : upper_char(s[i]);
    raised = true;
  }
  return s;
}

bool host_filter_pending() { return host_link_state().filter_pending; }

CharacterHook host_character_hook() { return CharacterHook(host_char_filter, "`", host_filter_pending); }

namespace {
HostLinkLayer g_host_link_layer;
}  // namespace

HostLinkLayer& host_link_layer() { return g_host_link_layer; }

// Assigns in place, so references already taken from host_link_layer() stay valid and see the
// fresh values.
void reset_hostlink_layer() { g_host_link_layer = HostLinkLayer{}; }

void init_host_link() {
  reset_host_link_state();
  DoorState& d = door_state();
  d.name_filter = [](const UserRecord& user) { return convert_host_codes(user.caller_name); };
  d.character_hook = host_character_hook();
}

}  // namespace zolt
