// Advisory locks that keep the nodes of one board from interleaving a
// read-change-write of a shared file. The lock is taken on a companion
// file beside the shared one (ZOLT.DAT -> ZOLT.LCK), so a file that is
// replaced by a rename stays covered.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

// The companion lock file's name: the name with its extension replaced by
// ".LCK" (or ".LCK" added).
std::string lock_name_for(std::string_view name);

// Holds the lock on `name`'s companion for its lifetime; the constructor
// sleeps until the lock is free. A lock that cannot be taken (the
// directory is missing or read-only) is a run-time error.
class FileLock {
 public:
  explicit FileLock(std::string_view name);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int handle_ = 0;
};

}  // namespace zolt
