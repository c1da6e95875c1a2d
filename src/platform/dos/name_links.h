// The system calls that give a file a name no entry holds yet, and refuse
// one that is taken: a rename that never replaces (renameat2 with
// RENAME_NOREPLACE) and a hard link. Some file systems have neither (FAT
// and exFAT through FUSE, the shared folders of virtual machines); the DOS
// view then makes the name another way (DosView::rename). The DOS view
// reaches them through this interface, so that tests can hand it a file
// system that refuses them.
#pragma once

#include <string>

namespace zolt {

class NameLinks {
 public:
  virtual ~NameLinks() = default;
  // Renames `from` to `to` unless `to` exists; 0 or the errno value.
  virtual int rename_no_replace(const std::string& from, const std::string& to) = 0;
  // Gives the file `from` the second name `to`, which must not exist; 0 or
  // the errno value.
  virtual int hard_link(const std::string& from, const std::string& to) = 0;
};

// The system's own calls.
NameLinks& system_name_links();

// Whether an answer of rename_no_replace means that the file system has no
// such rename (rather than that this one failed).
bool no_replace_rename_missing(int err);
// Whether an answer of hard_link means that the file system has no hard
// links.
bool hard_links_missing(int err);

}  // namespace zolt
