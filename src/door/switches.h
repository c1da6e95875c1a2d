// How a door copy is told where it runs: the command-line switches ("/" or
// "-", a letter, a value) and the node configuration file they may name
// (lines of a key and a value). Both set fields of the door state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

// Reads every parameter of the command line given at start-up. A number
// that is not one ("/NABC") sets its field to 0, and a node file that is
// not there reads as one of no lines; the run goes on, and each such
// mistake is returned, in order, as the line that tells the sysop of it
// ("Invalid parameter! ABC Code = 1", "Configuration file, <name>, is
// missing!"). The door is not active yet, so the caller hears nothing.
std::vector<std::string> read_switches(const std::vector<std::string>& args);

// Reads the node configuration file the value names (completed with
// "NODE<node>" and ".CFG" where parts are missing); the line that tells
// the sysop it is missing, or "".
std::string read_node_file(std::string_view value);

// A node-file line's key test: the line's first blank-separated field
// equals the key (both upper-cased); a line without a blank is one field.
bool key_matches(std::string_view key, std::string_view line);
// The line after its first blank when the key matches, else `fallback`.
std::string key_value(std::string_view key, std::string_view line, std::string_view fallback);
int32_t key_number(std::string_view key, std::string_view line, int32_t fallback);

// A file name with its missing parts filled in: the program's directory,
// `default_name`, `default_extension` (with its "."). The directory is cut
// to 67 characters, the name to 8, the extension to 4.
std::string complete_file_name(std::string_view value, std::string_view default_name,
                               std::string_view default_extension);

// Sets the sysop's first and last names from "FIRST<sep>LAST": the first
// part ends at the first separator, and further separators are dropped
// from the second ("JOHN_VAN_DYKE" gives JOHN and VANDYKE).
void set_sysop_name_parts(std::string_view text, char separator);

}  // namespace zolt
