/*
 * Compares the device and inode numbers that fstat reports for the two descriptors.
 */
#include "platform/open_files.h"

#include <sys/stat.h>

namespace zolt {

bool same_open_file(int a, int b) {
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace zolt
