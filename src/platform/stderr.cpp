#include "platform/stderr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/console/local_output.h"
#include "platform/open_files.h"

namespace zolt {

namespace {
bool g_lines_on = true;
bool g_held = false;
std::string g_kept;

// Standard error as the lines find it: written without blocking through a
// bounded buffer (a reader that does not read never holds the door), made
// afresh when descriptor 2 comes to stand for another file.
constexpr size_t kErrorLimit = size_t{64} * 1024;
std::unique_ptr<LocalOutput> g_out;
dev_t g_dev = 0;
ino_t g_ino = 0;
uint64_t g_dropped_before = 0;  // by the outputs of earlier files

LocalOutput* error_output() {
  struct stat st {};
  if (::fstat(2, &st) != 0) return nullptr;
  if (!g_out || st.st_dev != g_dev || st.st_ino != g_ino) {
    if (g_out) g_dropped_before += g_out->dropped() + g_out->queued();
    g_out = std::make_unique<LocalOutput>(2, kErrorLimit);
    g_dev = st.st_dev;
    g_ino = st.st_ino;
  }
  return g_out.get();
}

// True when the whole text was taken (written, or queued to be written).
// Text that does not fit is dropped whole, so a reader never sees a line
// cut short.
bool write_all(const std::string& s) {
  LocalOutput* out = error_output();
  if (!out) return false;
  out->flush_some();
  if (out->queued() + s.size() > out->limit()) {
    out->count_dropped(s.size());
    return false;
  }
  const uint64_t before = out->dropped();
  out->write(s);
  return out->dropped() == before;
}

}  // namespace

uint64_t standard_error_dropped() { return g_dropped_before + (g_out ? g_out->dropped() : 0); }

void finish_standard_error(int limit_ms) {
  if (g_out) g_out->drain(limit_ms);
}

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
  g_out.reset();
  g_dropped_before = 0;
}

bool standard_error_is(int fd) { return same_open_file(2, fd); }

}  // namespace zolt
