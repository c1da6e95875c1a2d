// The DOS file view of the system's files: drive letters that stand for
// system directories, DOS paths with a current directory per drive, names
// looked up without regard to letter case, DOS attributes, small-integer
// file handles, DOS wildcard searches, and DOS error codes (with the system's
// reason text) for every failure.
//
// Names:
// - "\" and "/" both separate components; "." and ".." resolve (".." at a
//   drive's root stays there). "D:FOO" is relative to D:'s current directory.
// - Each component is found on the system without regard to the case of A-Z.
//   An entry whose name is exactly as written wins; among several other
//   matches the one first in byte order is taken. A name that matches
//   nothing (a file or directory about to be created) is used as written.
// - Names are used in full; they are not cut to 8.3 when opened.
// - Lookups go through the directory listings the view keeps
//   (DirectoryListings): a directory is read when a lookup needs more than
//   the name as written, and kept; the view's own creates, renames and
//   deletes show in it at once; a name a kept listing lacks reads the
//   directory again before it counts as missing (unless the directory's
//   timestamps show it unchanged since a read made after it had settled;
//   see DirectoryListings), and a call that fails
//   because a kept name's entry has gone since (another node removed or
//   renamed it) reads the directories along the path again and tries once
//   more. Of two names that differ only in case, the exact one wins as the
//   directory was last read.
//
// Attributes: read-only (0x01) stands for "no write permission for the
// owner" and is enforced here for every user, root included. Directories
// carry 0x10, regular files 0x20 (archive). Names beginning with "." carry
// hidden (0x02); such names are never valid 8.3 names, so searches do not
// return them, but get_attributes() reports them. System and volume-label
// attributes never occur.
//
// Searches (find) return only entries whose system name is a valid DOS 8.3
// name: one to eight name characters, at most one dot followed by one to
// three extension characters, printable ASCII without blanks and without
// the characters " * + , . / : ; < = > ? [ \ ] |. Other system entries are
// invisible to searches (though still reachable by their full name). Names
// come back upper-cased, sorted; of several system names that differ only in
// case the one a lookup of the upper-cased name would reach is returned.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos_codes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/name_links.h"

namespace zolt {

class DosPaths;  // name resolution (dos_paths.h), private to the view

// Append: read and write, each write landing at the file's end as it is
// then, in the same step as the write (so two processes that append at
// once never land on one another where appends_whole holds).
enum class OpenMode { Read, Write, ReadWrite, Append };
enum class SeekFrom { Start, Current, End };

// A whole-file lock for a change (Exclusive) or for a look that changes
// nothing (Shared: other looks are granted beside it, a change waits).
enum class LockKind { Exclusive, Shared };

// What the system keeps of a file's identity and last change: work made
// from the file (a count of its lines) holds while the stamp is the same.
struct FileStamp {
  int64_t size = 0;
  int64_t changed_ns = 0;         // last change of its bytes
  int64_t status_changed_ns = 0;  // last change of anything (bytes, name, mode)
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t age_ms = 0;  // how long ago the later of the two changes was
  bool same_file_as(const FileStamp& o) const {
    return size == o.size && changed_ns == o.changed_ns && status_changed_ns == o.status_changed_ns &&
           device == o.device && inode == o.inode;
  }
};

struct DosDirEntry {
  std::string name;         // DOS form: upper-cased 8.3 name
  std::string system_name;  // the entry's name on the system
  uint8_t attributes = 0;
  int64_t size = 0;
};

class DosView {
 public:
  using DriveMap = zolt::DriveMap;

  // Handles 0-4 belong to the standard devices, as in DOS; files get 5-19.
  static constexpr int kFirstHandle = 5;
  static constexpr int kHandleLimit = 20;

  // Drive letters (A-Z, either case) to system directories. Without a C:
  // entry, C: is the system root "/". Every drive starts at its root, C: is
  // the current drive.
  explicit DosView(const DriveMap& drives = {});
  ~DosView();
  DosView(const DosView&) = delete;
  DosView& operator=(const DosView&) = delete;

  // "C=/srv/bbs;D=/mnt/games" (the form of ZOLT_DRIVES). Entries are
  // separated by ";"; blanks around them are ignored; an entry that is not
  // a letter, "=" and a non-empty path is skipped.
  static DriveMap parse_drive_map(std::string_view text) { return zolt::parse_drive_map(text); }

  // Makes a write beyond the process's file-size limit (RLIMIT_FSIZE) fail
  // with EFBIG, which write() reports like a full disk, instead of ending
  // the process by SIGXFSZ.
  static void ignore_file_size_signal();

  // The process's working directory (empty when it cannot be read).
  static std::string system_working_dir();

  // Makes the drive holding `dir` current and `dir` its current
  // directory; false (nothing changed) when no drive holds it or it is not
  // a directory. Start-up uses it with system_working_dir().
  bool enter_system_dir(std::string_view dir);

  const DriveMap& drives() const;
  bool has_drive(char letter) const;

  // The DOS form of a path: drive, colon, backslash, upper-cased
  // components, "." and ".." resolved, e.g. "C:\DOOR\FILE.TXT". Purely
  // textual; the file need not exist.
  std::string full_path(std::string_view dos) const;
  // The system path of a DOS path; nullopt for a drive that is not mapped.
  std::optional<std::string> system_path(std::string_view dos) const;
  // The DOS name of a system path (absolute, or relative to the system's
  // working directory): the drive whose directory is the longest prefix,
  // the rest upper-cased; nullopt when no drive holds it.
  std::optional<std::string> dos_name(std::string_view system_path) const;

  char current_drive() const;
  DosStatus set_drive(char letter);  // 15 for a drive that is not mapped
  // Changes the current directory of the path's drive (not the current
  // drive, as in DOS).
  DosStatus change_dir(std::string_view dos);
  // "C:\DOOR", or "C:\" for a root.
  std::string current_dir() const { return current_dir(current_drive()); }
  std::string current_dir(char drive) const;

  DosResult<uint8_t> get_attributes(std::string_view dos) const;
  // Only read-only is kept by the system: set, it clears every write
  // permission bit; clear, it gives the owner write permission. Asking for
  // the directory or volume-label attribute is refused (5).
  DosStatus set_attributes(std::string_view dos, uint8_t attributes);
  // Beyond DOS: lets a file run as a program (mode 0755), for the scripts
  // a Linux BBS starts.
  DosStatus make_executable(std::string_view dos);

  DosResult<int> open(std::string_view dos, OpenMode mode);
  DosResult<int> create(std::string_view dos);  // create or truncate; read/write
  // Makes a new file under the name exactly as written (read/write), as
  // DOS's "create new file": code 80 when that name exists. The directory
  // is not read for a case twin, so the name should be one that only this
  // process makes (a temporary named for it).
  DosResult<int> create_new(std::string_view dos);
  // Reads until the buffer is full or the file ends.
  DosResult<size_t> read(int handle, std::span<uint8_t> buffer);
  // A full disk is a short write, as in DOS: the count is less than asked,
  // the code stays 0 and `reason` tells why. Through an Append handle the
  // bytes go in one system write: a part the system did not take is not
  // written after, since another process's bytes may follow by then.
  DosResult<size_t> write(int handle, std::span<const uint8_t> bytes);
  // True when each write through the Append handle lands whole at the
  // file's end, after or before every other process's (a local file
  // system: local_file_system.h); false for any other handle.
  bool appends_whole(int handle);
  DosResult<int64_t> seek(int handle, int64_t offset, SeekFrom from);
  DosResult<int64_t> size(int handle);
  // Cuts the file at the handle's position (what DOS does on a write of
  // zero bytes).
  DosStatus truncate(int handle);
  DosStatus close(int handle);
  DosStatus remove_file(std::string_view dos);
  // The new name must not exist (checked by the rename itself, so of two
  // processes renaming onto one name only one succeeds); both names on the
  // same drive (else 17). A taken name is code 5 with the reason of EEXIST.
  // On a file system that can neither rename without replacing nor link
  // (NameLinks), a file gets its new name in two steps: the name is made
  // first as an empty file, exclusively (O_EXCL: of two processes one makes
  // it, the other finds it taken), and locked as lock_file locks; then,
  // while the name still stands for that file and it is still empty,
  // `from` is renamed over it. Meanwhile, and after a kill between the two,
  // the name holds an empty file: a caller that makes files whole takes an
  // empty one as not made yet (create_file_whole). A process that locked
  // the empty file first and filled it (a replacement, or a write) has made
  // the file: the rename then finds the name taken.
  DosStatus rename(std::string_view from, std::string_view to);
  // Puts `from` in the place of `to` in one step: `to` may exist and is
  // never missing on the way, so a reader sees the old file or the new
  // one. Both names on the same drive (else 17). A lock this view holds on
  // `to` covers the new file too, until it is let go: another node that
  // opens the name after the replacement waits for it, instead of locking
  // the new file while the holder is still at work on the group of files.
  DosStatus replace(std::string_view from, std::string_view to);
  // Writes the file's data through to the disk (fsync).
  DosStatus flush(int handle);
  // Writes the directory holding the name through to the disk, so that a
  // rename in it outlives a power cut.
  DosStatus flush_directory_of(std::string_view dos);
  DosStatus make_dir(std::string_view dos);
  DosStatus remove_dir(std::string_view dos);
  // True when both names reach the same existing system file.
  bool same_file(std::string_view a, std::string_view b) const;
  // The file's stamp (code 2 or 3 when it is missing).
  DosResult<FileStamp> stamp(std::string_view dos) const;

  // A POSIX record lock (fcntl) over the whole of the file itself, of the
  // open-file-description kind (F_OFD_SETLKW): it belongs to the lock's own
  // descriptor, so closing any other descriptor of the file does not end
  // it, and two locks of one process on the same file exclude each other
  // as two nodes' do. It is taken on a descriptor opened for writing (for
  // reading, with a shared lock, when the file is read-only), so that
  // other nodes over NFS, DOS software through Samba and any program that
  // locks the file the POSIX way see it. A system without such locks
  // (Linux before 3.15) gets a whole-file flock() instead, which behaves
  // the same within and between the nodes of one machine (and reaches the
  // server as a record lock over NFS) but is not seen by programs that
  // lock the POSIX way on a local disk; a process-wide record lock is never
  // used, since any close of the file in this process would end it unseen.
  // The call sleeps until no other holder conflicts. A file that a rename
  // replaced while the call waited is let go and the new file is locked.
  // The file must exist: a missing one is code 2 (3 for a missing
  // directory) and nothing is created. The lock lasts until unlock_file or
  // the end of the process. A second lock on the same file within one
  // process waits for the first, so callers hold one lock per file at a
  // time. Lock handles are not file handles and do not count against the
  // handle limit. A Shared lock is a read lock (F_RDLCK, or a shared flock)
  // on the same descriptor.
  DosResult<int> lock_file(std::string_view dos, LockKind kind = LockKind::Exclusive);
  // lock_file without the sleep: code 33 (lock violation) at once when
  // another holder has the file locked.
  DosResult<int> try_lock_file(std::string_view dos);
  DosStatus unlock_file(int lock_handle);

  // A seam for tests of what a failure or a kill at any moment leaves
  // behind. Every file-changing call (create, write, truncate, delete,
  // rename, replace, and the flushes of a file and of a directory) is
  // counted from 1; the call numbered `at` fails with
  // the system error `error` (a write with ENOSPC, EDQUOT or EFBIG as a
  // short write, like a full disk) or, with `kill`, ends the process at
  // once by SIGKILL before it changes anything. `at` 0 never fires.
  struct FaultPlan {
    int64_t at = 0;
    bool kill = false;
    int error = 0;  // errno value; 0 stands for EIO
  };
  void set_fault_plan(FaultPlan plan) { plan_ = plan; }
  // A seam for tests of a disk that fills up: from now on, writes may add
  // `bytes` more to the files' lengths in all (a write within a file's
  // length adds nothing); the write that would add more takes only what
  // fits and then fails with the system error `error` (ENOSPC for a full
  // disk, EDQUOT for a quota), as does every later one that adds any.
  // A negative `bytes` ends the seam.
  void set_space_left(int64_t bytes, int error) { space_ = {bytes, error}; }
  // Makes this view lock as on a system without open-file-description
  // locks (the flock() form), for tests of that form.
  void lock_as_without_ofd_locks() { ofd_locks_ = false; }
  // The calls that make a name only where none is (the system's unless
  // set): tests hand in a file system that refuses them.
  void use_name_links(NameLinks& links) { links_ = &links; }
  // File-changing calls made so far.
  int64_t changes() const { return changes_; }
  // System directory reads made so far (name lookups and searches).
  int64_t directory_reads() const;
  // How old a directory's last change must be when it is read for its
  // kept listing to answer for it later (a missing name, a search) while
  // its timestamps stay the same; 2 s unless set (tests set it).
  void set_listing_settle_ms(int64_t ms);

  // Keeps what a whole read of the DOS directory `dir` shows in the file
  // `record` (a DOS name in another directory) across runs, so that while
  // the directory stays unchanged a lookup there that its name as written
  // does not answer (a missing name, one only a case twin reaches) looks
  // at the name's all-upper and all-lower spellings and the record instead
  // of reading it (DirectoryListings). False, and no record kept, when
  // either cannot be located or both are in one directory.
  bool keep_directory_record(std::string_view dir, std::string_view record);
  // Takes the record in the file `record` (a DOS name) for lookups in the
  // directory it names, before that directory is known, without writing
  // one; false when it cannot be located.
  bool use_directory_record(std::string_view record);

  // The entries of the pattern's directory that match its last component
  // by DOS wildcard rules. Entries with the hidden, system or directory
  // attribute come only when the mask holds that attribute. Code 18 when
  // nothing matched, 3 when the directory does not exist.
  DosResult<std::vector<DosDirEntry>> find(std::string_view pattern, uint8_t mask) const {
    return find(pattern, mask, false);
  }
  // find from the directory's kept whole listing when there is one,
  // however old (else the directory is read): for a caller that checks
  // each entry before it acts on it, and for whom an entry made since does
  // not matter. The entries' attributes and sizes are as they are now.
  DosResult<std::vector<DosDirEntry>> find_kept(std::string_view pattern, uint8_t mask) const {
    return find(pattern, mask, true);
  }
  // The DOS names that match the pattern's last component in its
  // directory's kept whole listing however old (the directory is read when
  // none is kept), without a look at any entry: some may have gone since.
  // Code 3 when the directory cannot be read.
  DosResult<std::vector<std::string>> kept_names(std::string_view pattern) const;
  // kept_names without reading the directory: from its kept whole listing,
  // else from its record (keep_directory_record) however old, which holds
  // only the names beginning with "~" and those in mixed case (so it is
  // whole, as of when it was made, for a pattern beginning with "~"); an
  // empty list when neither is there. find_kept of one name (no wildcard)
  // in such a directory takes the record the same way.
  DosResult<std::vector<std::string>> known_names(std::string_view pattern) const;

  // DOS wildcard matching of one name against one pattern, both split into
  // an 8-character name and a 3-character extension: "*" fills the rest of
  // its part with "?", "?" matches any character or the blank padding, and
  // letters compare without case. So "*.*" matches everything and "*"
  // matches only names without an extension.
  static bool wildcard_match(std::string_view pattern, std::string_view name) {
    return zolt::wildcard_match(pattern, name);
  }
  // True for a system name that is a valid 8.3 name (see the top).
  static bool valid_short_name(std::string_view system_name) { return zolt::valid_short_name(system_name); }

 private:
  struct OpenFile {
    int fd = -1;
    bool append = false;
  };

  int free_handle() const;  // -1 when every handle is in use
  // Locks `system_from` under every lock handle that holds `system_to`, before
  // `system_from` replaces it; 0 or the system error.
  int keep_lock_over_replacement(const std::string& system_from, const std::string& system_to);
  OpenFile* file(int handle);

  std::unique_ptr<DosPaths> paths_;
  std::array<OpenFile, kHandleLimit> files_{};
  // Lock handle -> the system descriptors it holds locked: the file locked,
  // and each file that replaced it under that name while the lock was held.
  std::map<int, std::vector<int>> locks_;
  int next_lock_ = 1;
  FaultPlan plan_;
  struct SpaceLeft {
    int64_t bytes = -1;  // negative: no limit
    int error = 0;
  } space_;
  int64_t changes_ = 0;
  bool ofd_locks_ = true;  // false: the flock() form, whatever the system has
  NameLinks* links_ = &system_name_links();

  // Counts a file-changing call; the system error the plan gives it, or 0.
  int fault_here();
  // How many of `count` bytes a write at the descriptor's position may
  // write under set_space_left (all of them when no limit is set); uses up
  // what they add to the file's length.
  size_t space_for(int fd, bool append, size_t count);
  DosResult<int> lock_file(std::string_view dos, LockKind kind, bool wait);
  DosResult<std::vector<DosDirEntry>> find(std::string_view pattern, uint8_t mask, bool kept_will_do) const;
  // A descriptor of a lock this view holds on the file, or -1.
  int held_descriptor_of(const std::string& system_path) const;
  // Locks the open file exclusively as lock_file does, sleeping until no
  // other holder conflicts; 0 or the system error.
  int lock_descriptor(int fd);
  // rename's system side for a file: 0 or the system error (EEXIST for a
  // taken name).
  int rename_no_replace(const std::string& from, const std::string& to);
  // The two-step form for a file system without either call.
  int rename_over_placeholder(const std::string& from, const std::string& to);
};

}  // namespace zolt
