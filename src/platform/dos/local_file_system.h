// Whether an open file lies on one of the local file systems whose
// behaviour the DOS view leans on where others differ: ext2/3/4, XFS,
// Btrfs and tmpfs. On these a directory read fills the buffer as far as
// the entries go, and each write through a descriptor opened to append
// lands whole at the file's end, one at a time, whatever other processes
// append meanwhile. Network and user-space file systems promise neither:
// a directory read may stop short, and appends from two machines may land
// on one another.
#pragma once

namespace zolt {

// False too when the file system cannot be asked.
bool on_local_file_system(int fd);

}  // namespace zolt
