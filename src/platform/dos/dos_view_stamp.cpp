// The DOS view's stamps of files: what the system keeps of a file's last
// change, so that work made from a file can be kept for as long as the
// file stays as it was.
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_results.h"
#include "platform/dos/dos_view.h"
#include "platform/dos/system_files.h"

namespace zolt {

using namespace dos_results;
using namespace system_files;

namespace {

int64_t ns_of(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

}  // namespace

DosResult<FileStamp> DosView::stamp(std::string_view dos) const {
  DosStatus refused;
  auto loc = paths_->locate_file(dos, refused);
  if (!loc) return fail_with<FileStamp>(refused);
  struct stat st {};
  if (DosStatus missing = paths_->stat_fresh(*loc, st); !missing.ok()) return fail_with<FileStamp>(missing);
  FileStamp s;
  s.size = st.st_size;
  s.changed_ns = ns_of(st.st_mtim);
  s.status_changed_ns = ns_of(st.st_ctim);
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t latest = s.changed_ns > s.status_changed_ns ? s.changed_ns : s.status_changed_ns;
  s.age_ms = (ns_of(now) - latest) / 1000000;
  return success(s);
}

}  // namespace zolt
