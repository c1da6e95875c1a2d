// How the program ends from anywhere: end_program() unwinds to main(), which
// runs the exit chain once and returns the exit code. Nothing calls exit()
// from deep inside.
#pragma once

namespace zolt {

struct ProgramEnd {
  int code;
};

[[noreturn]] inline void end_program(int code) { throw ProgramEnd{code}; }

}  // namespace zolt
