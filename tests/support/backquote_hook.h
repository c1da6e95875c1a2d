// A character hook after the manner of a host colour converter, for tests
// of the door's output with a hook set: a backquote and a digit become the
// colour code ^PC0 and that digit; a backquote and any other character give
// both. The pending backquote lasts from one text to the next, as a
// converter's does.
#pragma once

#include <string>

#include "door/control_text.h"

namespace zolt::testing {

struct BackquoteHook {
  bool pending = false;
  std::string operator()(char c) {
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
};

}  // namespace zolt::testing
