// The local console's standard output: lines that only the sysop sees.
#pragma once

#include <string_view>

namespace zolt {

// Writes the line at the local cursor (then CR LF) on the sysop's screen and
// hands it to the front end as a standard-output line.
void local_stdout_line(std::string_view line);

// The same line on the system's standard error as well; true when standard
// error took it.
bool local_error_line(std::string_view line);

// Has the front end show the screen now, before a wait that reads no keys
// (a line that waits for its caller), so the sysop sees what it waits for.
void show_local_screen();

}  // namespace zolt
