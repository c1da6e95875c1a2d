// The door's opening sequence for a player run: the drop-file reader and
// the host exit handler installed, the switches read, the port opened.
#pragma once

namespace zolt {

struct System;

// The switches come from `system`'s command line, the drop file from its
// files.
void open_door(System& system);

// The host link's exit handler: writes a marked player record and the drop
// file back.
void host_exit_handler();

}  // namespace zolt
