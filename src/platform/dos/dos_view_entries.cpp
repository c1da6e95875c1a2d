// The DOS view's changes to directory entries: remove, rename, replace,
// make and remove directories, and the flush of a directory.
#include "platform/dos/dos_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_results.h"
#include "platform/dos/system_files.h"

namespace zolt {

using namespace dos_results;
using namespace system_files;

// Tries up to three ways in order of how surely they refuse a taken name: the file system's rename
// without replacing, a hard link followed by unlinking the old name, and last the placeholder
// file. The result is 0 or an errno value, which rename() turns into a DOS status.
int DosView::rename_no_replace(const std::string& from, const std::string& to) {
  int err = links_->rename_no_replace(from, to);
  if (err == 0 || !no_replace_rename_missing(err)) return err;
  // Directories cannot be hard-linked, so they take a plain rename. The look at `to` comes first
  // because rename() would silently replace an empty directory there. lstat judges the entry
  // itself, so a symbolic link to a directory goes on to the link step.
  struct stat st {};
  if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (entry_exists(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  // link() fails with EEXIST when `to` is taken, so the check and the making of the name are one
  // step. Until the unlink, both names reach the same file.
  err = links_->hard_link(from, to);
  if (err == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  return hard_links_missing(err) ? rename_over_placeholder(from, to) : err;
}

int DosView::rename_over_placeholder(const std::string& from, const std::string& to) {
  // O_EXCL lets one process make the name; another gets EEXIST here, before there is a lock or a
  // file to clean up.
  const int fd = open_retrying(to, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return errno;
  // Whoever holds the lock on the empty file decides what it becomes: a
  // process that locked it before this one did and gave it bytes (or
  // another file in its place) has made the file.
  const int locked = lock_descriptor(fd);
  struct stat held {};
  struct stat now {};
  // The placeholder is still ours only while it is empty and `to` still leads to the inode behind
  // `fd`. If another process locked it first and wrote 10 bytes, st_size is 10, `err` becomes
  // EEXIST and that file stays.
  const bool ours = ::fstat(fd, &held) == 0 && held.st_size == 0 && stat_ok(to, now) && same_inode(held, now);
  // A move that comes this way counts as two file-changing calls for the fault plan: one in
  // rename(), one here, with the empty file already made.
  int err = locked != 0 ? locked : ours ? fault_here() : EEXIST;
  if (err == 0 && ::rename(from.c_str(), to.c_str()) != 0) err = errno;
  // Takes the empty file away after a failure, so that the name does not stay taken. This happens
  // before the close that ends the lock, and not when the name may hold another process's file.
  if (err != 0 && err != EEXIST && ours) ::unlink(to.c_str());
  ::close(fd);
  return err;
}

DosStatus DosView::remove_file(std::string_view dos) {
  DosStatus refused;
  auto loc = paths_->locate_file(dos, refused);
  if (!loc) return refused;
  if (!paths_->probe_fresh(*loc, entry_exists)) {
    // errno is copied before missing_code runs, since later calls may overwrite it.
    int err = errno;
    return failure(paths_->missing_code(*loc), reason_of(err));
  }
  struct stat st {};
  if (stat_ok(loc->path, st)) {
    if (S_ISDIR(st.st_mode)) return failure(dos_error::kAccessDenied, reason_of(EISDIR));
    // unlink() asks for write permission on the directory, not on the file, so the read-only
    // attribute has to be enforced here.
    if ((st.st_mode & S_IWUSR) == 0) return failure(dos_error::kAccessDenied, reason_of(EACCES));
  }
  if (int err = fault_here()) return system_failure(err);
  if (::unlink(loc->path.c_str()) != 0) return system_failure(errno);
  paths_->note_removed(loc->path);
  return {};
}

DosStatus DosView::rename(std::string_view from, std::string_view to) {
  std::optional<DosPaths::Located> lf, lt;
  if (DosStatus s = paths_->locate_move(from, to, lf, lt); !s.ok()) return s;
  // The lookup disregards letter case, so a twin that differs only in case also counts as taken;
  // the system's own case-sensitive check would let it through.
  if (paths_->probe_fresh(*lt, entry_exists)) return failure(dos_error::kAccessDenied, reason_of(EEXIST));
  const std::string& hf = lf->path;
  const std::string& ht = lt->path;
  // Checked ahead because ENOENT from the rename itself would not tell a missing target directory
  // from a missing `from`.
  if (!is_directory(parent_of(ht))) return failure(dos_error::kPathNotFound, reason_of(ENOENT));
  if (int err = fault_here()) return system_failure(err);
  if (int err = rename_no_replace(hf, ht)) return system_failure(err);
  paths_->note_removed(hf);
  paths_->forget_tree(hf);  // a directory moved: its listings go by the old name
  paths_->note_added(ht);
  return {};
}

DosStatus DosView::replace(std::string_view from, std::string_view to) {
  std::optional<DosPaths::Located> lf, lt;
  if (DosStatus s = paths_->locate_move(from, to, lf, lt); !s.ok()) return s;
  struct stat to_st {};
  const bool to_exists = paths_->probe_fresh(*lt, stat_into(to_st));
  const std::string& hf = lf->path;
  const std::string& ht = lt->path;
  if (is_directory(hf) || (to_exists && S_ISDIR(to_st.st_mode)))
    return failure(dos_error::kAccessDenied, reason_of(EISDIR));
  if (int err = fault_here()) return system_failure(err);
  // Must come before the rename: once the new file stands under `to`, another node could open and
  // lock it while this view still holds only the old file's lock.
  if (int err = keep_lock_over_replacement(hf, ht)) return system_failure(err);
  if (::rename(hf.c_str(), ht.c_str()) != 0) {
    int err = errno;
    if (err == ENOENT) return failure(dos_error::kPathNotFound, reason_of(err));
    return system_failure(err);
  }
  paths_->note_removed(hf);
  paths_->note_added(ht);
  return {};
}

DosStatus DosView::flush_directory_of(std::string_view dos) {
  auto loc = paths_->locate(paths_->parse(dos));
  if (!loc) return kBadPath;
  int fd = -1;
  // The parent is opened inside the probe, so that a kept directory name that has gone stale is
  // looked up again and the open tried once more.
  auto open_parent = [&fd](const std::string& h) {
    fd = open_retrying(parent_of(h), O_RDONLY | O_DIRECTORY);
    return fd >= 0;
  };
  if (!paths_->probe_fresh(*loc, open_parent)) return system_failure(errno);
  int err = fault_here();
  while (err == 0 && ::fsync(fd) != 0) {
    // Some file systems cannot sync a directory; the rename is theirs to keep.
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != EROFS && errno != ENOTSUP) err = errno;
    break;
  }
  ::close(fd);
  return err ? system_failure(err) : DosStatus{};
}

DosStatus DosView::make_dir(std::string_view dos) {
  DosPaths::Parsed p = paths_->parse(dos);
  // Has to be tested before `p` is moved into locate().
  if (has_wildcard(p.parts)) return kBadPath;
  auto loc = paths_->locate(std::move(p));
  if (!loc) return kBadPath;
  // An empty component list is the drive's root, which exists already.
  if (loc->parts.empty() || paths_->probe_fresh(*loc, entry_exists))
    return failure(dos_error::kAccessDenied, reason_of(EEXIST));
  if (::mkdir(loc->path.c_str(), 0777) != 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return failure(dos_error::kPathNotFound, reason_of(err));
    return system_failure(err);
  }
  paths_->note_added(loc->path);
  return {};
}

DosStatus DosView::remove_dir(std::string_view dos) {
  auto loc = paths_->locate(paths_->parse(dos));
  if (!loc) return kBadPath;
  if (loc->parts.empty()) return failure(dos_error::kAccessDenied, reason_of(EBUSY));
  struct stat st {};
  if (!paths_->probe_fresh(*loc, stat_into(st))) return lookup_failure(errno, dos_error::kPathNotFound);
  if (!S_ISDIR(st.st_mode)) return failure(dos_error::kPathNotFound, reason_of(ENOTDIR));
  // No drive's current directory may vanish, nor a directory holding one.
  for (const auto& [letter, parts] : paths_->current_dirs()) {
    // Current directories are kept as DOS components, so each goes through the same lookup to
    // become a system path that can be compared with the one to be removed.
    auto cur = paths_->locate(DosPaths::Parsed{letter, parts});
    if (!cur) continue;
    // The added "/" keeps the match to whole components: with /srv/a to be removed, a current
    // directory /srv/a/x matches on its first 7 characters, while /srv/ab does not.
    if (cur->path == loc->path || cur->path.compare(0, loc->path.size() + 1, loc->path + "/") == 0)
      return failure(dos_error::kRemoveCurrentDir, "Attempt to remove the current directory");
  }
  if (::rmdir(loc->path.c_str()) != 0) return system_failure(errno);
  paths_->note_removed(loc->path);
  // Listings kept for the directory would otherwise answer for a new one made later under the same
  // name.
  paths_->forget_tree(loc->path);
  return {};
}

}  // namespace zolt
