// A character hook after the manner of a host colour converter, for tests
// of the door's output with a hook set: a backquote and a digit become the
// colour code ^PC0 and that digit; a backquote and any other character give
// both. The pending backquote lasts from one text to the next, as a
// converter's does.
#pragma once

#include <memory>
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
// is pending. Each hook has its own pending flag, starting off.
inline CharacterHook named_backquote_hook() {
  auto pending = std::make_shared<bool>(false);
  return CharacterHook([pending](char c) { return backquote_code(*pending, c); }, "`", [pending] { return *pending; });
}

}  // namespace zolt::testing
