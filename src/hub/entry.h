// The program's entry: the start-up of every part in order, the hub's run,
// and the one place where every kind of ending arrives and the exit chain
// runs.
#pragma once

#include "platform/host.h"

namespace zolt {

// Runs the whole program on the given host and returns the exit code.
int run_program(Host& host);

// Builds the real host from the process and runs the program.
int program_main(int argc, char** argv);

}  // namespace zolt
