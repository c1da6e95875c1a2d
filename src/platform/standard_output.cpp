/*
 * Loops over write(2), since one call may take only part of the text; a return of zero also counts
 * as failure.
 */
#include "platform/standard_output.h"

#include <unistd.h>

#include <cerrno>

namespace zolt {

bool write_fully(int fd, std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace zolt
