#include "platform/stderr.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/open_files.h"
#include "platform/standard_output.h"

namespace zolt {

namespace {
bool g_lines_on = true;
bool g_held = false;
std::string g_kept;

bool write_all(const std::string& s) { return write_fully(2, s); }

}  // namespace

bool write_standard_error_line(std::string_view line) {
  if (!g_lines_on) return false;
  std::string s(line);
  s += '\n';
  if (g_held) {
    g_kept += s;
    return true;
  }
  return write_all(s);
}

void hold_standard_error_lines(bool held) {
  g_held = held;
  if (held || g_kept.empty()) return;
  write_all(g_kept);
  g_kept.clear();
}

bool standard_error_is_terminal() { return isatty(2) == 1; }

void set_standard_error_lines(bool on) { g_lines_on = on; }

void reset_standard_error() {
  g_lines_on = true;
  g_held = false;
  g_kept.clear();
}

bool standard_error_is(int fd) { return same_open_file(2, fd); }

}  // namespace zolt
