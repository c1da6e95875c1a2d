// The DOS view's file locks: POSIX record locks over whole files, kept
// over a replacement of the locked name.
#include "platform/dos/dos_view.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_results.h"
#include "platform/dos/system_files.h"

namespace zolt {

using namespace dos_results;
using namespace system_files;

namespace {

// Whether the system has open-file-description locks; found out by the
// first lock taken.
bool g_system_has_ofd_locks = true;

// The whole file locked by flock(), for a system without
// open-file-description locks: like them, the lock belongs to the open file
// description, not to the process.
int flock_whole(int fd, short type, bool wait) {
  const int how = (type == F_WRLCK ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  while (::flock(fd, how) != 0) {
    if (errno == EWOULDBLOCK) return EAGAIN;
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Locks the whole file (F_WRLCK or F_RDLCK), sleeping until no other
// holder conflicts when `wait`, else at once or not at all (EAGAIN); 0 or
// the system error. `ofd`: open-file-description locks may be used.
int lock_whole(int fd, short type, bool wait, bool ofd) {
#ifdef F_OFD_SETLKW
  if (ofd && g_system_has_ofd_locks) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end of the file, however long it grows
    for (;;) {
      fl.l_pid = 0;
      if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
      if (errno == EINTR) continue;
      if (errno == EACCES || errno == EAGAIN) return EAGAIN;
      if (errno != EINVAL) return errno;
      g_system_has_ofd_locks = false;  // a kernel without them
      break;
    }
  }
#endif
  return flock_whole(fd, type, wait);
}

}  // namespace

DosResult<int> DosView::lock_file(std::string_view dos, LockKind kind) { return lock_file(dos, kind, true); }

DosResult<int> DosView::try_lock_file(std::string_view dos) { return lock_file(dos, LockKind::Exclusive, false); }

DosResult<int> DosView::lock_file(std::string_view dos, LockKind kind, bool wait) {
  DosStatus refused;
  auto loc = paths_->locate_file(dos, refused);
  if (!loc) return fail_with<int>(refused);
  for (;;) {
    struct stat st {};
    if (DosStatus missing = paths_->stat_fresh(*loc, st); !missing.ok()) return fail_with<int>(missing);
    if (S_ISDIR(st.st_mode)) return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EISDIR)));
    const bool writable = (st.st_mode & S_IWUSR) != 0;
    int fd = open_retrying(loc->path, writable ? O_RDWR : O_RDONLY);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // replaced or removed since the look: look again
      return fail_with<int>(system_failure(errno));
    }
    if (int err = lock_whole(fd, writable && kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK, wait, ofd_locks_)) {
      ::close(fd);
      if (err == EAGAIN) return fail_with<int>(failure(dos_error::kLockViolation, reason_of(err)));
      return fail_with<int>(system_failure(err));
    }
    struct stat held {};
    struct stat now {};
    if (::fstat(fd, &held) == 0 && stat_ok(loc->path, now) && same_inode(held, now)) {
      int handle = next_lock_++;
      locks_[handle] = {fd};
      return success(handle);
    }
    ::close(fd);  // the name stands for another file now
  }
}

int DosView::lock_descriptor(int fd) { return lock_whole(fd, F_WRLCK, true, ofd_locks_); }

DosStatus DosView::unlock_file(int lock_handle) {
  auto it = locks_.find(lock_handle);
  if (it == locks_.end()) return kBadHandle;
  std::vector<int> fds = std::move(it->second);
  locks_.erase(it);
  for (int fd : fds) ::close(fd);  // closing a descriptor releases its lock
  return {};
}

int DosView::held_descriptor_of(const std::string& system_path) const {
  struct stat st {};
  if (!stat_ok(system_path, st)) return -1;
  for (const auto& [handle, fds] : locks_)
    for (int fd : fds) {
      struct stat held {};
      if (::fstat(fd, &held) == 0 && same_inode(held, st)) return fd;
    }
  return -1;
}

int DosView::keep_lock_over_replacement(const std::string& system_from, const std::string& system_to) {
  if (locks_.empty()) return 0;
  struct stat target {};
  if (!stat_ok(system_to, target)) return 0;
  for (auto& [handle, fds] : locks_) {
    bool covers = false;
    for (int fd : fds) {
      struct stat held {};
      if (::fstat(fd, &held) == 0 && same_inode(held, target)) covers = true;
    }
    if (!covers) continue;
    // A file this view holds locked already (a temporary its writer locks)
    // stays locked through a second descriptor of the same lock: locking it
    // again would wait for ever on this view's own lock.
    if (int held = held_descriptor_of(system_from); held >= 0) {
      int fd = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) return errno;
      fds.push_back(fd);
      continue;
    }
    int fd = open_retrying(system_from, O_RDWR);
    if (fd < 0) return errno;
    if (int err = lock_whole(fd, F_WRLCK, true, ofd_locks_)) {
      ::close(fd);
      return err;
    }
    fds.push_back(fd);
  }
  return 0;
}

}  // namespace zolt
