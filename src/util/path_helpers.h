// Path helpers on DOS paths, and the two directories the program keeps for
// the whole run: the one it was started from and the one it lives in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zolt {

inline constexpr std::size_t kMaxPath = 79;

// Appends "\" unless the path is empty or ends in "\" or ":" (so a bare
// drive name such as "C:" stays as it is).
std::string with_backslash(std::string_view path);
// Removes one trailing "\" ("C:\" becomes "C:").
std::string without_backslash(std::string_view path);

// The program's directory in DOS form without trailing backslash, upper
// case, at most 79 characters: the directory of ZOLT_HOME when that
// variable is set, else the one holding the running executable (both system
// paths). A directory at a drive's root gives the bare drive name ("C:").
// Empty when no drive holds it. Read once, then answered from the cache.
std::string program_dir();
// The system directory program_dir() stands for.
std::string program_system_dir();

// The current directory as found at start-up (e.g. "C:\BBS"), at most 79
// characters; read once, then answered from the cache.
std::string current_dir();

// Empties both caches (start-up does it before filling them).
void reset_directory_caches();

}  // namespace zolt
