#include "platform/dos/name_links.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace zolt {

namespace {

class SystemNameLinks final : public NameLinks {
 public:
  int rename_no_replace(const std::string& from, const std::string& to) override {
#ifdef RENAME_NOREPLACE
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
#else
    (void)from;
    (void)to;
    return ENOSYS;
#endif
  }
  int hard_link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
};

}  // namespace

NameLinks& system_name_links() {
  static SystemNameLinks links;
  return links;
}

// EINVAL: a kernel or file system that does not know the flag (FUSE, NFS
// before 4, CIFS).
bool no_replace_rename_missing(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

// EPERM: "the file system does not support hard links" (link(2)), as FAT
// through FUSE answers; ENOSYS and ENOTSUP from user-space and shared-folder
// file systems without the call.
bool hard_links_missing(int err) { return err == EPERM || err == ENOSYS || err == ENOTSUP; }

}  // namespace zolt
