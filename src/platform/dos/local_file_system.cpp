/*
 * Compares the magic number fstatfs() reports for an open descriptor with a short list; an
 * unlisted file system counts as not local.
 */
#include "platform/dos/local_file_system.h"

#include <sys/vfs.h>

#include <cstdint>

namespace zolt {

bool on_local_file_system(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
      return true;
    default:
      return false;
  }
}

}  // namespace zolt
