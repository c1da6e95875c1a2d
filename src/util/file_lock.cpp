#include "util/file_lock.h"

#include "platform/dos_view.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"

namespace zolt {

std::string lock_name_for(std::string_view name) {
  size_t sep = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) name = name.substr(0, dot);
  return std::string(name) + ".LCK";
}

FileLock::FileLock(std::string_view name) {
  std::string lock_name = lock_name_for(name);
  DosView& fs = *util_host().fs;
  DosResult<int> r = fs.lock_file(lock_name);
  if (!r.ok()) runtime_error_exit(r.code, "lock", fs.full_path(lock_name), r.reason);
  handle_ = r.value;
}

FileLock::~FileLock() { util_host().fs->unlock_file(handle_); }

}  // namespace zolt
