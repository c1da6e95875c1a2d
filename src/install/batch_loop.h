// The batch loop ZOLT.BAT that LORD runs for the hub: it runs the hub in its
// directory, comes back to LORD's directory, and either runs the node's
// launch batch and starts the hub again (exit code 1 or more) or ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zolt {

// The loop's lines for LORD's directory `host_dir` and the hub's directory
// `hub_dir` (DOS forms, trailing backslash or not). A drive line goes in
// for each directory when their drives differ, a CD line for each when
// they differ apart from the drive.
std::vector<std::string> batch_loop_lines(std::string_view host_dir, std::string_view hub_dir);

// Writes the loop as the run's batch loop file (program directory +
// "ZOLT.BAT"), replacing an earlier one only once the new one is complete,
// between its console lines.
void write_batch_loop(std::string_view host_dir, std::string_view hub_dir);

}  // namespace zolt
