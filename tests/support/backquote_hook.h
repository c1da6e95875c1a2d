// A character hook after the manner of a host colour converter, for tests
// of the door's output with a hook set: a backquote and a digit become the
// colour code ^PC0 and that digit; a backquote and any other character give
// both. The pending backquote lasts from one text to the next, as a
// converter's does.
#pragma once

#include <string>

#include "door/control_text.h"
#include "door/door_state.h"

namespace zolt::testing {

// One character through the hook, `pending` being its backquote.
inline std::string backquote_code(bool& pending, char c) {
  if (pending) {
    pending = false;
    if (c >= '0' && c <= '9') return ctl("^PC0") + c;
    return std::string("`") + c;
  }
  if (c == '`') {
    pending = true;
    return "";
  }
  return std::string(1, c);
}

// The hook that sees every character and keeps its own pending backquote.
struct BackquoteHook {
  bool pending = false;
  std::string operator()(char c) { return backquote_code(pending, c); }
};

// The hook as the host link sets it: it names the backquote as its special
// character, so that the output's runs pass the others by while no backquote
// is pending. The pending flag is process-wide, since the hook asks it
// through a plain function; each call starts it afresh.
inline bool& named_backquote_pending() {
  static bool pending = false;
  return pending;
}
inline CharacterHook named_backquote_hook() {
  named_backquote_pending() = false;
  return CharacterHook([](char c) { return backquote_code(named_backquote_pending(), c); }, "`",
                       [] { return named_backquote_pending(); });
}

}  // namespace zolt::testing
