// Small helpers on system paths and the calls behind the DOS view: path
// text, stat probes, retried opens. Only the DOS view's files use them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zolt::system_files {

std::string join_system_path(const std::string& base, std::string_view name);
std::string parent_of(const std::string& path);
std::string_view last_name_of(const std::string& path);

bool stat_ok(const std::string& path, struct stat& st);
// stat_ok into `st`, as a probe of a system path.
inline auto stat_into(struct stat& st) {
  return [&st](const std::string& path) { return stat_ok(path, st); };
}
bool is_directory(const std::string& path);
bool entry_exists(const std::string& path);
bool same_inode(const struct stat& a, const struct stat& b);

// Absolute and lexically normal, without a trailing slash (except "/").
std::string normalize_system_path(std::string_view path);

// The DOS attributes of an entry (`name` its last component).
uint8_t attributes_of(const struct stat& st, std::string_view name);

// open(2) with O_CLOEXEC and O_NOCTTY, again after EINTR.
int open_retrying(const std::string& path, int flags, mode_t mode = 0);

}  // namespace zolt::system_files
