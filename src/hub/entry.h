// The program's entry: the start-up of every part in order, the hub's run,
// and the one place where every kind of ending arrives and the exit chain
// runs.
#pragma once

#include <functional>

#include "platform/system.h"

namespace zolt {

// Runs the whole program on the given system and returns the exit code.
// `after_start_up` runs once every part is initialised, just before the
// hub's loop (tests replace states or install handlers there).
int run_program(System& system, const std::function<void()>& after_start_up = {});

// Builds the real system from the process and runs the program.
int program_main(int argc, char** argv);

}  // namespace zolt
