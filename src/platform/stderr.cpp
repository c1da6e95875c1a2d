#include "platform/stderr.h"

#include <unistd.h>

#include <string>

namespace zolt {

void write_standard_error_line(std::string_view line) {
  std::string s(line);
  s += '\n';
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(2, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace zolt
