// The Linux conventions --help and --version, looked at before the DOS
// command line: a sysop who asks gets the answer at once on standard
// output, and the program ends with exit code 0 without looking for a drop
// file, opening a line or waiting. The DOS usage screen of a run without
// parameters is another thing and stays as it is.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zolt {

inline constexpr const char* kProgramName = "ZOLT";
inline constexpr const char* kProgramVersion = "4.0";

// "zolt 4.0" and a line on what the program is.
std::string version_text();
// Switches (the door's /N and /P among them), keywords, environment,
// files and exit codes, with examples.
std::string help_text();
// The one line of usage that a refused command line is answered with.
std::string usage_line();

// The answer when the first parameter asks for one (--help, -h, -?, /?,
// --version, -V), otherwise nothing: the DOS command line follows.
std::optional<std::string> convention_answer(const std::vector<std::string>& args);

}  // namespace zolt
