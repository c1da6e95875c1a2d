/*
 * Answers questions about descriptors through fstat alone, so a number that is not open gives
 * false.
 */
#include "platform/open_files.h"

#include <sys/stat.h>

namespace zolt {

bool same_open_file(int a, int b) {
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both fields must match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_socket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool is_pipe_or_socket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode));
}

bool is_open_descriptor(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0;
}

}  // namespace zolt
