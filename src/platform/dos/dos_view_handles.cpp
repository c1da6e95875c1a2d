// The DOS view's file handles: open, create, read, write, seek, size,
// truncate, flush and close.
#include "platform/dos/dos_view.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_results.h"
#include "platform/dos/local_file_system.h"
#include "platform/dos/system_files.h"

namespace zolt {

using namespace dos_results;
using namespace system_files;

namespace {

// Why a write took only part of its bytes, as far as the system can tell
// without another write: the file has reached the process's file-size
// limit, or its file system has no free block left.
std::string short_write_reason(int fd) {
  // Called after a short append, when the system has given a count but no errno. A file of 1000
  // bytes under a limit of 1000 gives EFBIG; otherwise the free blocks are looked at.
  struct stat st {};
  rlimit limit{};
  if (::fstat(fd, &st) == 0 && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(st.st_size) >= limit.rlim_cur)
    return reason_of(EFBIG);
  struct statvfs space {};
  // File systems can hold back blocks for root, so root is judged by all free blocks and other
  // users by those available to them.
  if (::fstatvfs(fd, &space) == 0 && (::geteuid() == 0 ? space.f_bfree : space.f_bavail) == 0) return reason_of(ENOSPC);
  return "the disk took only part of the write";
}

}  // namespace

// Every call that takes a file handle goes through here: null stands for a device handle (0-4), a
// number out of range or a slot whose fd is -1, and the callers answer it with a bad-handle status
// or false.
DosView::OpenFile* DosView::file(int handle) {
  if (handle < kFirstHandle || handle >= kHandleLimit) return nullptr;
  OpenFile& f = files_[static_cast<size_t>(handle)];
  return f.fd >= 0 ? &f : nullptr;
}

// Gives the lowest free number without reserving it. The slot is taken only when the caller stores
// a descriptor, so an open that fails uses up no handle.
int DosView::free_handle() const {
  for (int h = kFirstHandle; h < kHandleLimit; ++h)
    if (files_[static_cast<size_t>(h)].fd < 0) return h;
  return -1;
}

DosResult<int> DosView::open(std::string_view dos, OpenMode mode) {
  DosStatus refused;
  auto loc = paths_->locate_file(dos, refused);
  if (!loc) return fail_with<int>(refused);
  struct stat st {};
  if (DosStatus missing = paths_->stat_fresh(*loc, st); !missing.ok()) return fail_with<int>(missing);
  if (S_ISDIR(st.st_mode)) return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EISDIR)));
  // Tested here because the system would let root open a file without write permission.
  if (mode != OpenMode::Read && (st.st_mode & S_IWUSR) == 0)
    return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EACCES)));
  int handle = free_handle();
  if (handle < 0) return fail_with<int>(failure(dos_error::kTooManyOpenFiles, reason_of(EMFILE)));
  int flags = mode == OpenMode::Read     ? O_RDONLY
              : mode == OpenMode::Write  ? O_WRONLY
              : mode == OpenMode::Append ? O_RDWR | O_APPEND
                                         : O_RDWR;
  int fd = open_retrying(loc->path, flags);
  if (fd < 0) return fail_with<int>(system_failure(errno));
  // The append flag is kept beside the descriptor because write() must stop after one system write
  // on such a handle.
  files_[static_cast<size_t>(handle)] = {fd, mode == OpenMode::Append};
  return success(handle);
}

DosResult<int> DosView::create(std::string_view dos) {
  DosStatus refused;
  auto loc = paths_->locate_file(dos, refused);
  if (!loc) return fail_with<int>(refused);
  struct stat st {};
  // A kept name whose file has gone is looked up again, so the new file
  // takes the name as written (or one another node made meanwhile).
  if (paths_->probe_fresh(*loc, stat_into(st))) {
    if (S_ISDIR(st.st_mode)) return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EISDIR)));
    if ((st.st_mode & S_IWUSR) == 0) return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EACCES)));
  }
  // The slot is looked for before the file is opened, since O_TRUNC would already have emptied an
  // existing file by the time a full handle table was noticed.
  int handle = free_handle();
  if (handle < 0) return fail_with<int>(failure(dos_error::kTooManyOpenFiles, reason_of(EMFILE)));
  if (int err = fault_here()) return fail_with<int>(system_failure(err));
  int fd = open_retrying(loc->path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    int err = errno;
    // With O_CREAT a missing file is no error, so ENOENT here means a missing directory and
    // becomes the path code.
    if (err == ENOENT || err == ENOTDIR) return fail_with<int>(failure(dos_error::kPathNotFound, reason_of(err)));
    return fail_with<int>(system_failure(err));
  }
  paths_->note_added(loc->path);
  files_[static_cast<size_t>(handle)] = {fd, false};
  return success(handle);
}

DosResult<int> DosView::create_new(std::string_view dos) {
  DosStatus refused;
  auto loc = paths_->locate_new_file(dos, refused);
  if (!loc) return fail_with<int>(refused);
  int handle = free_handle();
  if (handle < 0) return fail_with<int>(failure(dos_error::kTooManyOpenFiles, reason_of(EMFILE)));
  if (int err = fault_here()) return fail_with<int>(system_failure(err));
  // O_EXCL makes the test for the name and its creation one step, so there is no probe beforehand;
  // EEXIST becomes code 80.
  int fd = open_retrying(loc->path, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) return fail_with<int>(failure(dos_error::kFileExists, reason_of(err)));
    if (err == ENOENT || err == ENOTDIR) return fail_with<int>(failure(dos_error::kPathNotFound, reason_of(err)));
    return fail_with<int>(system_failure(err));
  }
  paths_->note_added(loc->path);
  files_[static_cast<size_t>(handle)] = {fd, false};
  return success(handle);
}

DosResult<size_t> DosView::read(int handle, std::span<uint8_t> buffer) {
  OpenFile* f = file(handle);
  if (!f) return fail_with<size_t>(kBadHandle);
  size_t done = 0;
  // One system read may give fewer bytes than asked, so the loop goes on until the buffer is full
  // or a read gives 0, the end of the file. At the end of the file the call succeeds with a count
  // of 0.
  while (done < buffer.size()) {
    ssize_t n = ::read(f->fd, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      // A handle opened for writing only refuses reads, as DOS does.
      if (err == EBADF) return fail_with<size_t>(failure(dos_error::kAccessDenied, reason_of(err)));
      return fail_with<size_t>(system_failure(err));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return success(done);
}

namespace {

// FAT through FUSE refuses a write that begins at the end of a file not
// read since it was opened (EPERM) and takes it once its last byte has been
// read; true when that byte could be read.
bool read_last_byte(int fd) {
  struct stat st {};
  uint8_t last = 0;
  // pread leaves the handle's position alone, so the write can be repeated where it was. An empty
  // file or a write-only descriptor gives false.
  return ::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1;
}

}  // namespace

// Loops until all bytes are taken, except on an Append handle, which stops after one system write
// that took anything. A full disk, quota or size limit returns success with the smaller count and
// a reason; other errors return a failure.
DosResult<size_t> DosView::write(int handle, std::span<const uint8_t> bytes) {
  OpenFile* f = file(handle);
  if (!f) return fail_with<size_t>(kBadHandle);
  size_t done = 0;
  // Counted once for each call, however many system writes the loop makes. An injected error also
  // leaves the space seam's budget untouched.
  const int injected = fault_here();
  // What the space seam lets the write take; past that it fails as a full
  // disk's write does.
  const size_t allowed = injected ? bytes.size() : space_for(f->fd, f->append, bytes.size());
  bool end_read = false;
  while (done < bytes.size()) {
    // With 100 bytes asked at the file's end and 30 left in the seam, the first pass writes 30;
    // the next finds done == allowed, takes the seam's error without a system call and returns 30
    // with its reason.
    int err = injected ? injected : done == allowed ? space_.error : 0;
    ssize_t n = -1;
    if (err == 0) {
      n = ::write(f->fd, bytes.data() + done, allowed - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      // `end_read` allows one repeat only, so a file system that goes on refusing ends in an error
      // instead of an endless loop.
      if (err == EPERM && !end_read) {
        end_read = true;
        if (read_last_byte(f->fd)) continue;
      }
    }
    if (n < 0) {
      if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
        DosResult<size_t> r = success(done);
        r.reason = reason_of(err);
        return r;
      }
      if (err == EBADF) return fail_with<size_t>(failure(dos_error::kAccessDenied, reason_of(err)));
      return fail_with<size_t>(system_failure(err));
    }
    done += static_cast<size_t>(n);
    if (f->append && done < bytes.size()) {
      DosResult<size_t> r = success(done);
      // When `done` reached `allowed` the space seam cut the write, and its error is the reason;
      // otherwise the system took less than it was offered and has to be asked why.
      r.reason = done == allowed ? reason_of(space_.error) : short_write_reason(f->fd);
      return r;
    }
  }
  return success(done);
}

size_t DosView::space_for(int fd, bool append, size_t count) {
  if (space_.bytes < 0) return count;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return count;
  // O_APPEND writes at the file's end wherever the position stands, so the size is the starting
  // point for such handles.
  const off_t at = append ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return count;
  // Only bytes past the present end count. Size 100, position 90 and count 30 grow the file by 20;
  // with 5 bytes left, 5 are taken and 30 - 15 = 15 bytes may be written, ending at 105.
  const int64_t grows = std::max<int64_t>(0, int64_t{at} + static_cast<int64_t>(count) - int64_t{st.st_size});
  const int64_t taken = std::min(grows, space_.bytes);
  space_.bytes -= taken;
  // The clamp matters for a position beyond the end, where the gap counts as growth too and the
  // shortfall can exceed `count`.
  return static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(count) - (grows - taken)));
}

bool DosView::appends_whole(int handle) {
  OpenFile* f = file(handle);
  return f && f->append && on_local_file_system(f->fd);
}

DosResult<int64_t> DosView::seek(int handle, int64_t offset, SeekFrom from) {
  OpenFile* f = file(handle);
  if (!f) return fail_with<int64_t>(kBadHandle);
  int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  // A position past the end is accepted and changes nothing in the file yet; one before the start
  // gives EINVAL, which becomes the DOS seek error.
  off_t pos = ::lseek(f->fd, static_cast<off_t>(offset), whence);
  if (pos < 0) {
    int err = errno;
    if (err == EINVAL) return fail_with<int64_t>(failure(dos_error::kSeekError, reason_of(err)));
    return fail_with<int64_t>(system_failure(err));
  }
  return success<int64_t>(pos);
}

DosResult<int64_t> DosView::size(int handle) {
  OpenFile* f = file(handle);
  if (!f) return fail_with<int64_t>(kBadHandle);
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) return fail_with<int64_t>(system_failure(errno));
  return success<int64_t>(st.st_size);
}

DosStatus DosView::truncate(int handle) {
  OpenFile* f = file(handle);
  if (!f) return kBadHandle;
  // The handle's own position is the new length, so callers seek first. A position past the end
  // lengthens the file with zero bytes.
  off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0) return system_failure(errno);
  if (int err = fault_here()) return system_failure(err);
  // ftruncate reports EINVAL for a descriptor not open for writing, which DOS callers should see
  // as access denied.
  if (::ftruncate(f->fd, pos) != 0) return system_failure(errno == EINVAL ? EACCES : errno);
  return {};
}

DosStatus DosView::close(int handle) {
  OpenFile* f = file(handle);
  if (!f) return kBadHandle;
  int fd = f->fd;
  // The slot is freed before the system close, so the handle can be used again even when an error
  // is returned. The close is not repeated, since the descriptor number may by then belong to
  // another file.
  f->fd = -1;
  // Linux releases the descriptor even when close reports an error.
  if (::close(fd) != 0 && errno != EINTR) return system_failure(errno);
  return {};
}

DosStatus DosView::flush(int handle) {
  OpenFile* f = file(handle);
  if (!f) return kBadHandle;
  if (int err = fault_here()) return system_failure(err);
  // fsync is repeated only when a signal interrupted it; any other error goes back to the caller,
  // who must not take the data as written through.
  while (::fsync(f->fd) != 0)
    if (errno != EINTR) return system_failure(errno);
  return {};
}

}  // namespace zolt
