// Locks that keep the nodes of one board, and any other program that locks
// the same files the POSIX way, from interleaving a read-change-write of a
// shared file. The lock is a POSIX record lock over the whole of the shared
// file itself (the DOS view's lock_file), so that NFS, Samba and DOS
// software see it. A file replaced by a rename while a lock was waited for
// is locked afresh under its name, so a replacement made under the lock
// stays covered. Locks are always taken in the same order by every caller:
// LORD's list, the hub's list, the usage file, a bulletin.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

// The companion lock file's name that earlier releases locked instead of
// the file: the name with its extension replaced by ".LCK" (or ".LCK"
// added). One found beside a locked file is removed.
std::string lock_name_for(std::string_view name);

// Holds the lock on `name` for its lifetime; the constructor sleeps until
// the lock is free.
class FileLock {
 public:
  // What a missing file means: a run-time error (Required), or a lock not
  // held (IfPresent).
  enum Missing { Required, IfPresent };
  // Exclusive for a look that may lead to a change, and for the change;
  // Shared for a look that changes nothing, which other such looks need
  // not wait for (a change waits for every look, and every look for a
  // change), and for a change that cannot meet another shared one (an
  // append the system makes whole: append_shared_line).
  enum Kind { Exclusive, Shared };

  explicit FileLock(std::string_view name, Missing missing = Required, Kind kind = Exclusive);
  // Locks `name`, creating it whole with `initial` bytes first when it is
  // missing (create_file_whole).
  FileLock(std::string_view name, std::string_view initial, Kind kind = Exclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return handle_ != 0; }
  // Lets go before the end of the lifetime.
  void release();

 private:
  // True when held; false for a missing file.
  bool take(std::string_view name, bool missing_is_error, Kind kind = Exclusive);

  int handle_ = 0;
};

}  // namespace zolt
