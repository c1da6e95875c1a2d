#include "util/file_lock.h"

#include "platform/dos/dos_view.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"

namespace zolt {

namespace {

bool is_absence(int code) { return code == dos_error::kFileNotFound || code == dos_error::kPathNotFound; }

// A companion lock file of an earlier release is no use to anyone now. It
// is looked for in the directory's kept listing, however old (the
// directory is read when none is kept): one that appears later goes at a
// later run, so a missing name does not read the directory again.
void remove_companion(std::string_view name) {
  std::string companion = lock_name_for(name);
  if (util_files().find_kept(companion, dos_attr::kAnyEntry & ~dos_attr::kDirectory).ok())
    util_files().remove_file(companion);
}

}  // namespace

std::string lock_name_for(std::string_view name) {
  size_t sep = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) name = name.substr(0, dot);
  return std::string(name) + ".LCK";
}

FileLock::FileLock(std::string_view name, Missing missing, Kind kind) { take(name, missing == Required, kind); }

FileLock::FileLock(std::string_view name, std::string_view initial, Kind kind) {
  do create_file_whole(name, initial);
  while (!take(name, false, kind));
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (handle_ != 0) util_files().unlock_file(handle_);
  handle_ = 0;
}

bool FileLock::take(std::string_view name, bool missing_is_error, Kind kind) {
  // Looked for before the lock is taken: a missing name may mean reading
  // its directory, which the other nodes need not wait for.
  remove_companion(name);
  DosResult<int> r = util_files().lock_file(name, kind == Shared ? LockKind::Shared : LockKind::Exclusive);
  if (!r.ok()) {
    if (is_absence(r.code) && !missing_is_error) return false;
    runtime_error_exit(r.code, "lock", util_files().full_path(name), r.reason);
  }
  handle_ = r.value;
  return true;
}

}  // namespace zolt
