// The DOS view's file locks: POSIX record locks over whole files, kept
// over a replacement of the locked name.
#include "platform/dos_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_results.h"
#include "platform/system_files.h"

namespace zolt {

using namespace dos_results;
using namespace system_files;

namespace {

// Sleeps until the whole file is locked (F_WRLCK or F_RDLCK); 0 or the
// system error.
int lock_whole(int fd, short type) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however long it grows
#ifdef F_OFD_SETLKW
  static bool have_ofd = true;
  if (have_ofd) {
    for (;;) {
      fl.l_pid = 0;
      if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EINVAL) return errno;
      have_ofd = false;  // a kernel without them
      break;
    }
  }
#endif
  while (::fcntl(fd, F_SETLKW, &fl) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

}  // namespace

DosResult<int> DosView::lock_file(std::string_view dos) {
  DosStatus refused;
  auto loc = paths_.locate_file(dos, refused);
  if (!loc) return fail_with<int>(refused);
  for (;;) {
    struct stat st{};
    if (!paths_.probe_fresh(*loc, stat_into(st))) {
      int err = errno;
      return fail_with<int>(failure(paths_.missing_code(*loc), reason_of(err)));
    }
    if (S_ISDIR(st.st_mode)) return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EISDIR)));
    const bool writable = (st.st_mode & S_IWUSR) != 0;
    int fd = open_retrying(loc->path, writable ? O_RDWR : O_RDONLY);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // replaced or removed since the look: look again
      return fail_with<int>(system_failure(errno));
    }
    if (int err = lock_whole(fd, writable ? F_WRLCK : F_RDLCK)) {
      ::close(fd);
      return fail_with<int>(system_failure(err));
    }
    struct stat held{};
    struct stat now{};
    if (::fstat(fd, &held) == 0 && stat_ok(loc->path, now) && same_inode(held, now)) {
      int handle = next_lock_++;
      locks_[handle] = {fd};
      return success(handle);
    }
    ::close(fd);  // the name stands for another file now
  }
}

DosStatus DosView::unlock_file(int lock_handle) {
  auto it = locks_.find(lock_handle);
  if (it == locks_.end()) return kBadHandle;
  std::vector<int> fds = std::move(it->second);
  locks_.erase(it);
  for (int fd : fds) ::close(fd);  // closing a descriptor releases its lock
  return {};
}

int DosView::keep_lock_over_replacement(const std::string& system_from, const std::string& system_to) {
  if (locks_.empty()) return 0;
  struct stat target{};
  if (!stat_ok(system_to, target)) return 0;
  for (auto& [handle, fds] : locks_) {
    bool covers = false;
    for (int fd : fds) {
      struct stat held{};
      if (::fstat(fd, &held) == 0 && same_inode(held, target)) covers = true;
    }
    if (!covers) continue;
    int fd = open_retrying(system_from, O_RDWR);
    if (fd < 0) return errno;
    if (int err = lock_whole(fd, F_WRLCK)) {
      ::close(fd);
      return err;
    }
    fds.push_back(fd);
  }
  return 0;
}

}  // namespace zolt
