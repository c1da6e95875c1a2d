#include "util/file_replace.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "platform/dos/dos_view.h"
#include "platform/environment.h"
#include "util/file_helpers.h"
#include "util/file_lock.h"
#include "util/local_console.h"
#include "util/path_helpers.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

struct Failure {
  int code;
  std::string operation;
  std::string reason;
};

std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

size_t entry_start(std::string_view name) {
  size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

std::string hex6(int value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(6, '0');
  auto v = static_cast<unsigned>(value);
  for (int i = 5; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 0xF];
  return s;
}

bool is_absence(int code) { return code == dos_error::kFileNotFound || code == dos_error::kPathNotFound; }

// Whether the name is there, without the run-time error that file_exists
// gives a name it cannot look at: for cleaning up after a failure, whose
// own error is the one to report.
bool present(const std::string& name) { return util_files().get_attributes(name).ok(); }

// The lock a writer holds on its temporary for as long as the temporary
// exists: a run that finds a temporary it can lock knows that its writer
// is gone, and removes it (remove_stale_temporaries).
class TemporaryLock {
 public:
  TemporaryLock() = default;
  TemporaryLock(const TemporaryLock&) = delete;
  TemporaryLock& operator=(const TemporaryLock&) = delete;
  ~TemporaryLock() { release(); }
  void hold(int handle) {
    release();
    handle_ = handle;
  }
  void release() {
    if (handle_ != 0) util_files().unlock_file(handle_);
    handle_ = 0;
  }

 private:
  int handle_ = 0;
};

// Creates the temporary and locks it. A temporary that a run cleaning up
// removed between the two (it found it unlocked) is made again. Its name
// is this run's own, so it is made as written without reading its
// directory for a case twin; one left by an earlier run of the same
// process id is taken over.
DosResult<int> create_locked(const std::string& name, TemporaryLock& lock) {
  for (;;) {
    DosResult<int> created = util_files().create_new(name);
    if (created.code == dos_error::kFileExists) created = util_files().create(name);
    if (!created.ok()) return created;
    DosResult<int> locked = util_files().lock_file(name);
    if (locked.ok()) {
      lock.hold(locked.value);
      return created;
    }
    util_files().close(created.value);
    if (!is_absence(locked.code)) return DosResult<int>{0, locked.code, locked.reason};
  }
}

// Creates the temporary, locked, writes every byte and flushes it to the
// disk.
std::optional<Failure> write_whole(const std::string& name, std::string_view bytes, TemporaryLock& lock,
                                   bool flush_bytes) {
  DosResult<int> created = create_locked(name, lock);
  if (!created.ok()) return Failure{created.code, "create", created.reason};
  DosResult<size_t> written = util_files().write(created.value, as_bytes(bytes));
  std::optional<Failure> failure;
  if (!written.ok())
    failure = Failure{written.code, "write", written.reason};
  else if (written.value < bytes.size())
    failure = Failure{dos_error::kDiskFull, "write", written.reason.empty() ? "Disk full" : written.reason};
  if (!failure && flush_bytes) {
    DosStatus flushed = util_files().flush(created.value);
    if (!flushed.ok()) failure = Failure{flushed.code, "write", flushed.reason};
  }
  DosStatus closed = util_files().close(created.value);
  if (!failure && !closed.ok()) failure = Failure{closed.code, "close", closed.reason};
  return failure;
}

// Whether what is read from `handle` on holds exactly `bytes`, in `same`;
// the read's failure, if any.
DosStatus compare_read(int handle, std::string_view bytes, bool& same) {
  same = false;
  std::vector<uint8_t> held(bytes.size() + 1);
  DosResult<size_t> read = util_files().read(handle, held);
  if (!read.ok()) return {read.code, read.reason};
  same = read.value == bytes.size() && (bytes.empty() || std::memcmp(bytes.data(), held.data(), bytes.size()) == 0);
  return {};
}

// Whether the file holds exactly `bytes`, in `same`; the open's or the
// read's failure, if any.
DosStatus compare_file(const std::string& name, std::string_view bytes, bool& same) {
  same = false;
  DosResult<int> opened = util_files().open(name, OpenMode::Read);
  if (!opened.ok()) return {opened.code, opened.reason};
  DosStatus read = compare_read(opened.value, bytes, same);
  util_files().close(opened.value);
  return read;
}

// True when the file holds exactly `bytes`; false too when it cannot be
// read, so that it is written again.
bool holds_exactly(const std::string& name, std::string_view bytes) {
  bool same = false;
  return compare_file(name, bytes, same).ok() && same;
}

// Reads the temporary back: it must hold exactly `bytes`.
std::optional<Failure> check_whole(const std::string& name, std::string_view bytes) {
  bool same = false;
  DosStatus read = compare_file(name, bytes, same);
  if (!read.ok()) return Failure{read.code, "read back", read.reason};
  if (!same) return Failure{dos_error::kGeneralFailure, "write", "what was read back differs from what was written"};
  return std::nullopt;
}

// The target as the system spells it when it exists, so that a replaced file
// keeps its system name (the entry the name reaches, found through the
// view's listings; a search would read the whole directory).
std::string final_name(const std::string& target) {
  std::optional<std::string> system = util_files().system_path(target);
  if (!system) return target;
  const size_t slash = system->rfind('/');
  return target.substr(0, entry_start(target)) + system->substr(slash == std::string::npos ? 0 : slash + 1);
}

// The line names the file being replaced, with the failing call's own
// code and reason (the temporary is this module's affair).
// `intact` is false when a cut write over the target could not be taken
// back: the line says so instead of promising the old file.
[[noreturn]] void give_up(const std::string& target, const std::string& temp, const Failure& f, bool intact = true) {
  if (present(temp)) util_files().remove_file(temp);
  local_stdout_line(
      util_files().full_path(target) +
      (intact ? " is as it was." : " may hold part of its new text: a cut write could not be taken back."));
  runtime_error_exit(f.code, f.operation, util_files().full_path(target), f.reason);
}

// The temporary written whole and locked, or the failure.
std::optional<Failure> prepare(const std::string& temp, std::string_view bytes, TemporaryLock& lock,
                               bool flush_bytes = true) {
  std::optional<Failure> failure = write_whole(temp, bytes, lock, flush_bytes);
  if (!failure) failure = check_whole(temp, bytes);
  return failure;
}

// The rename stands; the run ends, saying that the file holds its new
// bytes although they may not outlive a power cut.
[[noreturn]] void flush_failed(std::string_view target, const DosStatus& s) {
  local_stdout_line(util_files().full_path(target) + " was replaced; its directory could not be flushed to the disk.");
  runtime_error_exit(s.code, "flush the directory of", util_files().full_path(target), s.reason);
}

void flush_directory(const std::string& target) {
  DosStatus s = util_files().flush_directory_of(target);
  if (!s.ok()) flush_failed(target, s);
}

}  // namespace

namespace {

// The process id a temporary is named for (~Z<6 hex digits>.$$$), or -1.
int writer_of(std::string_view name) {
  if (name.size() != 12 || name.substr(0, 2) != "~Z" || name.substr(8) != ".$$$") return -1;
  int pid = 0;
  for (char c : name.substr(2, 6)) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return -1;
    pid = pid * 16 + digit;
  }
  return pid;
}

// Removes those of `entries` (temporaries' names in `prefix`, a DOS
// directory with its backslash) that no writer holds.
void remove_unheld(const std::string& prefix, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    if (process_alive(writer_of(entry))) continue;
    const std::string name = prefix + entry;
    DosResult<int> locked = util_files().try_lock_file(name);
    if (!locked.ok()) continue;  // its writer is at work (or it went meanwhile)
    util_files().remove_file(name);
    util_files().unlock_file(locked.value);
  }
}

}  // namespace

void remove_stale_temporaries(std::string_view dir) {
  if (dir.empty()) return;
  const std::string prefix = with_backslash(std::string(dir));
  // A listing kept from earlier will do: a temporary made since has a
  // writer at work, and one gone since cannot be locked. One named for a
  // process that runs on this system is its writer's at work (or, its id
  // taken again, goes once that process has ended), and is not looked at:
  // on a busy board most temporaries are, and a look at each, or at one
  // gone meanwhile, would queue behind the other nodes' renames.
  DosResult<std::vector<std::string>> found = util_files().kept_names(prefix + "~Z*.$$$");
  if (found.ok()) remove_unheld(prefix, found.value);
}

void remove_known_stale_temporaries(std::string_view dir) {
  if (dir.empty()) return;
  const std::string prefix = with_backslash(std::string(dir));
  DosResult<std::vector<std::string>> found = util_files().known_names(prefix + "~Z*.$$$");
  if (found.ok()) remove_unheld(prefix, found.value);
}

std::string replacement_name(std::string_view target) {
  return std::string(target.substr(0, entry_start(target))) + "~Z" + hex6(current_process_id()) + ".$$$";
}

namespace {

// replace_file up to its rename, which is the point of no return.
void replace_up_to_rename(std::string_view target_name, std::string_view bytes, bool flush_bytes = true,
                          bool intact = true) {
  const std::string target = cut_text(target_name, kMaxPath);
  const std::string temp = replacement_name(target);
  std::string destination = target;
  if (file_exists(target)) {
    DosResult<uint8_t> a = util_files().get_attributes(target);
    if (a.ok() && (a.value & dos_attr::kReadOnly))
      give_up(target, temp, Failure{dos_error::kAccessDenied, "replace", "the file is read-only"}, intact);
    destination = final_name(target);
  }
  TemporaryLock lock;
  if (std::optional<Failure> failure = prepare(temp, bytes, lock, flush_bytes)) give_up(target, temp, *failure, intact);
  DosStatus renamed = util_files().replace(temp, destination);
  if (!renamed.ok()) give_up(target, temp, Failure{renamed.code, "replace", renamed.reason}, intact);
}

}  // namespace

namespace {

// What came of the one write over a file (overwrite_in_place).
enum class InPlace {
  Done,      // the file holds the new bytes
  NotTried,  // nothing was written: the file is as it was
  PutBack,   // the write was cut or read back wrong; the old bytes are back
  Damaged,   // the old bytes could not be put back, or the close after
             // the write failed (a network file system's late write error)
};

// The file's bytes from its start, which are no more than `limit`; false
// when they cannot be read or there are more.
bool read_start(int handle, size_t limit, std::string& held) {
  std::vector<uint8_t> buffer(limit + 1);
  DosResult<size_t> read = util_files().read(handle, buffer);
  if (!read.ok() || read.value > limit) return false;
  held.assign(reinterpret_cast<const char*>(buffer.data()), read.value);
  return true;
}

// Writes `old` back over the start of the file after a write that took
// `taken` bytes (the whole write's length when unknown), and cuts the file
// back to the old length. Only the bytes the write may have changed
// are written again, so that this write stays below any point at which the
// first one was cut (a file-size limit, a full disk): it changes no length
// and needs no new block. True when the file holds `old` again.
bool put_back(int handle, std::string_view old, size_t taken) {
  const std::string_view changed = old.substr(0, std::min(old.size(), taken));
  if (!changed.empty()) {
    if (!util_files().seek(handle, 0, SeekFrom::Start).ok()) return false;
    DosResult<size_t> written = util_files().write(handle, as_bytes(changed));
    if (!written.ok() || written.value != changed.size()) return false;
  }
  DosResult<int64_t> held = util_files().size(handle);
  if (!held.ok()) return false;
  if (held.value > static_cast<int64_t>(old.size())) {
    if (!util_files().seek(handle, static_cast<int64_t>(old.size()), SeekFrom::Start).ok()) return false;
    if (!util_files().truncate(handle).ok()) return false;
  }
  if (!util_files().seek(handle, 0, SeekFrom::Start).ok()) return false;
  bool same = false;
  return compare_read(handle, old, same).ok() && same;
}

// One write of `bytes` over the start of the file open as `handle`, which
// is no longer than them, read back whole. A write that is cut or refused
// (a file-size limit, a full disk, a quota, a disk error) or that reads
// back wrong has the old bytes put back.
InPlace overwrite_start(int handle, std::string_view bytes) {
  DosResult<int64_t> length = util_files().size(handle);
  if (!length.ok() || length.value > static_cast<int64_t>(bytes.size())) return InPlace::NotTried;
  std::string old;
  if (!read_start(handle, bytes.size(), old) || old.size() != static_cast<size_t>(length.value) ||
      !util_files().seek(handle, 0, SeekFrom::Start).ok())
    return InPlace::NotTried;
  DosResult<size_t> written = util_files().write(handle, as_bytes(bytes));
  bool whole = written.ok() && written.value == bytes.size();
  if (whole) {
    bool same = false;
    whole = util_files().seek(handle, 0, SeekFrom::Start).ok() && compare_read(handle, bytes, same).ok() && same;
    if (whole) return InPlace::Done;
  }
  const size_t taken = written.ok() ? written.value : bytes.size();
  return put_back(handle, old, taken) ? InPlace::PutBack : InPlace::Damaged;
}

// The one write over the file that overwrite_small_file tries first; any
// other outcome than Done has the file replaced whole.
InPlace overwrite_in_place(const std::string& target, std::string_view bytes) {
  if (bytes.size() > kOnePageBytes) return InPlace::NotTried;
  // open() refuses a read-only file, as the replacement does.
  DosResult<int> opened = util_files().open(target, OpenMode::ReadWrite);
  if (!opened.ok()) return InPlace::NotTried;
  InPlace outcome = overwrite_start(opened.value, bytes);
  const bool closed = util_files().close(opened.value).ok();
  if (outcome == InPlace::Done && !closed) outcome = InPlace::Damaged;  // replaced whole to be sure
  return outcome;
}

}  // namespace

void overwrite_small_file(std::string_view target_name, std::string_view bytes) {
  const std::string target = cut_text(target_name, kMaxPath);
  const InPlace outcome = overwrite_in_place(target, bytes);
  if (outcome == InPlace::Done) return;
  replace_up_to_rename(target, bytes, false, outcome != InPlace::Damaged);
}

DosStatus try_overwrite_small_file(std::string_view target_name, std::string_view bytes) {
  const std::string target = cut_text(target_name, kMaxPath);
  if (overwrite_in_place(target, bytes) == InPlace::Done) return {};
  const std::string temp = replacement_name(target);
  if (file_exists(target)) {
    DosResult<uint8_t> a = util_files().get_attributes(target);
    if (!a.ok()) return {a.code, a.reason};
    if (a.value & dos_attr::kReadOnly) return {dos_error::kAccessDenied, "the file is read-only"};
  }
  std::optional<Failure> failure;
  {
    TemporaryLock lock;
    failure = prepare(temp, bytes, lock, false);
    if (!failure) {
      DosStatus renamed = util_files().replace(temp, file_exists(target) ? final_name(target) : target);
      if (renamed.ok()) return {};
      failure = Failure{renamed.code, "replace", renamed.reason};
    }
  }
  if (present(temp)) util_files().remove_file(temp);
  return {failure->code, failure->reason};
}

DosStatus replace_file_then_flush(std::string_view target, std::string_view bytes) {
  replace_up_to_rename(target, bytes);
  return util_files().flush_directory_of(cut_text(target, kMaxPath));
}

void replace_file(std::string_view target, std::string_view bytes, Durability durability) {
  replace_up_to_rename(target, bytes, durability != Durability::None);
  if (durability == Durability::Entry) flush_directory(cut_text(target, kMaxPath));
}

bool try_replace_file(std::string_view target_name, std::string_view bytes) {
  const std::string target = cut_text(target_name, kMaxPath);
  const std::string temp = replacement_name(target);
  if (file_exists(target)) {
    DosResult<uint8_t> a = util_files().get_attributes(target);
    if (!a.ok() || (a.value & dos_attr::kReadOnly)) return false;
  }
  TemporaryLock lock;
  if (!prepare(temp, bytes, lock) && util_files().replace(temp, target).ok()) return true;
  if (present(temp)) util_files().remove_file(temp);
  return false;
}

namespace {

// An empty file where `bytes` (not empty) are to be made is a creation not
// finished: one at work on a file system without no-replace renames, or
// one a kill cut short there (DosView::rename). Under the file's lock, which
// such a creation holds until its file takes the name, one still empty is
// made to hold `bytes` in one step; false when it holds bytes by then (or
// had them at the look), which leaves it as it is.
bool fill_if_empty(const std::string& target, std::string_view bytes, Durability durability) {
  if (bytes.empty()) return false;
  DosResult<FileStamp> look = util_files().stamp(target);
  if (!look.ok() || look.value.size != 0) return false;
  FileLock lock(target, FileLock::IfPresent);
  if (!lock.held()) return create_file_whole(target, bytes, durability);  // gone since the look
  DosResult<FileStamp> held = util_files().stamp(target);
  if (!held.ok() || held.value.size != 0) return false;
  replace_file(target, bytes, durability);
  return true;
}

}  // namespace

bool create_file_whole(std::string_view target_name, std::string_view bytes, Durability durability) {
  const std::string target = cut_text(target_name, kMaxPath);
  if (file_exists(target)) return fill_if_empty(target, bytes, durability);
  const std::string temp = replacement_name(target);
  TemporaryLock lock;
  if (std::optional<Failure> failure = prepare(temp, bytes, lock, durability != Durability::None))
    give_up(target, temp, *failure);
  DosStatus renamed = util_files().rename(temp, target);
  if (!renamed.ok()) {
    const bool taken = present(target);  // another run was first
    if (present(temp)) util_files().remove_file(temp);
    lock.release();
    if (taken) return fill_if_empty(target, bytes, durability);
    runtime_error_exit(renamed.code, "create", util_files().full_path(target), renamed.reason);
  }
  lock.release();
  if (durability == Durability::Entry) flush_directory(target);
  return true;
}

void replace_file_locked(std::string_view target, std::string_view bytes) {
  for (;;) {
    if (create_file_whole(target, bytes)) return;
    FileLock lock(target, FileLock::IfPresent);
    if (!lock.held()) continue;  // removed since the look: make it anew
    replace_file(target, bytes);
    return;
  }
}

bool update_file_locked(std::string_view target, std::string_view bytes, Durability durability) {
  for (;;) {
    if (create_file_whole(target, bytes, durability)) return true;
    {
      // Most runs find the file as it is to be: they look under a shared
      // lock, which other such looks need not wait for.
      FileLock look(target, FileLock::IfPresent, FileLock::Shared);
      if (!look.held()) continue;  // removed since the look: make it anew
      if (holds_exactly(std::string(target), bytes)) return false;
    }
    FileLock lock(target, FileLock::IfPresent);
    if (!lock.held()) continue;
    if (holds_exactly(std::string(target), bytes)) return false;  // another run wrote it meanwhile
    replace_file(target, bytes, durability);
    return true;
  }
}

}  // namespace zolt
