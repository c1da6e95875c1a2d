// The board's set-up as the sysop gave it, looked at when a run starts: a
// mistake is refused in one line that names it (the door's log, the
// system's log, standard error, never the caller's line) before anything of
// the board is touched.
#pragma once

#include <string>
#include <vector>

#include "platform/environment.h"

namespace zolt {

// Labels each line of the system's log with the run's node ("Node 2: "):
// the /N switch of the command line until the door has read its switches,
// then the door's node.
void label_system_log(const std::vector<std::string>& args);

// What is wrong with the set-up, in the line that tells the sysop; empty
// when nothing is: a ZOLT_DRIVES with an entry that is not a drive letter,
// "=" and an absolute directory, or with a letter given twice. Looked at
// before the start-up, which the mistake may make fail: until the door
// layer takes the run-time errors over, one that ends the start-up is
// followed by this line (standard error and the system's log).
std::string set_up_mistake(const Environment& env);

// After the start-up: ends the run with the run-time error's exit code
// when there is a mistake, said where the sysop looks first.
void refuse_set_up_mistake(const std::string& mistake);

}  // namespace zolt
