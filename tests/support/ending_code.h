// The exit code with which code under test ended the program.
#pragma once

#include "util/program_end.h"

namespace zolt::testing {

// The exit code of a program end inside `f`, or -1 when it returned.
template <typename F>
int ending_code(F f) {
  try {
    f();
  } catch (const ProgramEnd& end) {
    return end.code;
  }
  return -1;
}

}  // namespace zolt::testing
