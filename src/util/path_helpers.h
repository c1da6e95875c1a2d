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

// Whether a system directory (an absolute path, taken as written with "."
// and ".." resolved) belongs to the system, where nothing of a hub is
// written: the root directory itself; /usr, /bin, /sbin, /lib, /lib32,
// /lib64, /libx32, /etc, /boot, /dev, /proc, /sys and /run with everything
// under them; and the bin and sbin directories of a package under /opt
// (/opt/<name>/bin). A relative path is none.
bool is_system_directory(std::string_view dir);

// The program's directory in DOS form without trailing backslash, upper
// case, at most 79 characters: the DOS name of program_system_dir(). A
// directory at a drive's root gives the bare drive name ("C:"). Empty when
// no drive holds it. Read once, then answered from the cache.
std::string program_dir();
// The hub's directory as a system path: ZOLT_HOME when that variable is set
// (and not empty); else the directory holding the running executable,
// unless that is a system directory (an installed /usr/bin/zolt), when it
// is the working directory the program was started in. Start-up refuses a
// hub's directory that is a system directory however it was found.
std::string program_system_dir();

// The current directory as found at start-up (e.g. "C:\BBS"), at most 79
// characters; read once, then answered from the cache.
std::string current_dir();

// Empties both caches (start-up does it before filling them).
void reset_directory_caches();

}  // namespace zolt
