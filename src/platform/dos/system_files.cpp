/*
 * Handles system paths as plain text and wraps the stat, lstat and open calls behind them. Joining
 * and splitting do not touch the disk, while normalizing asks for the working directory when the
 * path is relative. The probes leave errno as the failed call set it, so a caller can turn it into
 * a reason.
 */
#include "platform/dos/system_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/dos/dos_codes.h"

namespace zolt::system_files {

std::string join_system_path(const std::string& base, std::string_view name) {
  std::string s = base;
  if (s.empty() || s.back() != '/') s += '/';
  s += name;
  return s;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool stat_ok(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

std::string_view last_name_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat_ok(path, st) && S_ISDIR(st.st_mode);
}

// lstat() does not follow links, so a dangling link counts as an entry here while stat_ok fails on
// it.
bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string normalize_system_path(std::string_view path) {
  std::error_code ec;
  std::filesystem::path p{std::string(path)};
  if (p.is_relative()) p = std::filesystem::absolute(p, ec);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

uint8_t attributes_of(const struct stat& st, std::string_view name) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode))
    a |= dos_attr::kDirectory;
  else if (S_ISREG(st.st_mode))
    a |= dos_attr::kArchive;
  // The owner's write bit alone decides, whoever runs the program.
  if ((st.st_mode & S_IWUSR) == 0) a |= dos_attr::kReadOnly;
  if (!name.empty() && name[0] == '.') a |= dos_attr::kHidden;
  return a;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int open_retrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace zolt::system_files
