// The second half of the door's opening: the door made active, the drop-file
// hook run, the time limit applied, the caller's port opened (or local mode),
// and the banner shown on both screens. The door exit handler
// (screen_snapshots.h) undoes it at the end of the run.
#pragma once

#include <string>
#include <vector>

namespace zolt {

void open_door_port();

// The banner's box lines as sent (code page 437 box characters, each line
// 35 characters), with the multitasker line when one was detected.
std::vector<std::string> banner_lines();

}  // namespace zolt
