/*
 * Presents system directories as DOS drives. A DOS name is parsed against the current drive and
 * directories, looked up component by component through the kept directory listings, and for most
 * calls probed on the disk before the call acts on it. When a probe fails on a name taken from a
 * kept listing, the listings along its path are dropped and the name is looked up once more. Calls
 * that add, remove or rename entries tell the listings after the system call has succeeded. Open
 * files sit in a table of handles, locks in a map from lock handle to descriptors.
 */
#include "platform/dos_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace zolt {

namespace {

std::string reason_of(int err) { return std::strerror(err); }

// The DOS error code closest to a system errno value.
int dos_code_of(int err) {
  switch (err) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case ENOMEM:
      return dos_error::kInsufficientMemory;
    case EXDEV:
      return dos_error::kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kDiskFull;
    // An errno without a case, EIO for one, becomes the general failure; the exact cause then
    // survives in the reason text.
    default:
      return dos_error::kGeneralFailure;
  }
}

DosStatus failure(int code, std::string reason) { return DosStatus{code, std::move(reason)}; }
DosStatus system_failure(int err) { return failure(dos_code_of(err), reason_of(err)); }

// Takes over the code and reason and leaves the value as a new DosResult has it, so one status can
// serve results of different types.
template <typename T>
DosResult<T> fail_with(const DosStatus& s) {
  DosResult<T> r;
  r.code = s.code;
  r.reason = s.reason;
  return r;
}

// Leaves code and reason as a new DosResult has them, so a default-made result has to mean
// success.
template <typename T>
DosResult<T> success(T value) {
  DosResult<T> r;
  r.value = std::move(value);
  return r;
}

const DosStatus kBadPath{dos_error::kPathNotFound, "Path not found"};
const DosStatus kBadHandle{dos_error::kInvalidHandle, "Invalid handle"};

std::string join_system_path(const std::string& base, std::string_view name) {
  std::string s = base;
  // A base of "/" already ends in a slash, so "/" and "a" join to "/a", not "//a".
  if (s.empty() || s.back() != '/') s += '/';
  s += name;
  return s;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links: a link counts as its target and a dangling one fails. errno is left for
// the caller, and probe_fresh depends on that.
bool stat_ok(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }
// stat_ok into `st`, as a probe of a system path.
auto stat_into(struct stat& st) {
  return [&st](const std::string& path) { return stat_ok(path, st); };
}

// The view points into `path`, so it must not outlive that string.
std::string_view last_name_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// The view's own changes, told to the kept listings.
void note_added(DirectoryListings& listings, const std::string& path) {
  // Listings go by directory path, so "/d/SUB/a.txt" adds a.txt to the listing of "/d/SUB".
  listings.added(parent_of(path), last_name_of(path));
}
void note_removed(DirectoryListings& listings, const std::string& path) {
  listings.removed(parent_of(path), last_name_of(path));
}

bool is_directory(const std::string& path) {
  struct stat st{};
  return stat_ok(path, st) && S_ISDIR(st.st_mode);
}

// Does not follow links, so a dangling link still counts as an entry that holds its name.
bool entry_exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// Absolute and lexically normal, without a trailing slash (except "/").
std::string normalize_system_path(std::string_view path) {
  std::error_code ec;
  std::filesystem::path p{std::string(path)};
  if (p.is_relative()) p = std::filesystem::absolute(p, ec);
  // Works on the text alone, without asking the disk about links: "/srv/a/../b/" becomes "/srv/b/"
  // and loses its last slash below.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

uint8_t attributes_of(const struct stat& st, std::string_view name) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode))
    a |= dos_attr::kDirectory;
  else if (S_ISREG(st.st_mode))
    a |= dos_attr::kArchive;
  // Read-only follows the owner's write bit, whoever runs the program. A regular file ".x" of mode
  // 0444 ends up as archive, read-only and hidden.
  if ((st.st_mode & S_IWUSR) == 0) a |= dos_attr::kReadOnly;
  if (!name.empty() && name[0] == '.') a |= dos_attr::kHidden;
  return a;
}

// Sleeps until the whole file is locked (F_WRLCK or F_RDLCK); 0 or the
// system error.
int lock_whole(int fd, short type) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however long it grows
#ifdef F_OFD_SETLKW
  // Shared by all calls in the process and cleared for good at the first EINVAL, so later calls go
  // straight to the ordinary record locks below.
  static bool have_ofd = true;
  if (have_ofd) {
    for (;;) {
      // The kernel answers EINVAL for these locks unless l_pid is zero, and EINVAL is read below
      // as a kernel without them.
      fl.l_pid = 0;
      if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EINVAL) return errno;
      have_ofd = false;  // a kernel without them
      break;
    }
  }
#endif
  while (::fcntl(fd, F_SETLKW, &fl) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// Inode numbers are unique within one device, hence both comparisons.
bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// rename(2) that refuses an existing target: renameat2's no-replace flag,
// else a hard link and the old name's removal (for file systems without
// the flag); 0 or the system error.
int rename_no_replace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These three errors say that the flag is not supported, so the other way is tried. Any other
  // error, EEXIST included, is the final answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  struct stat st{};
  // A directory cannot be given a hard link, so it takes a look at the target and a plain rename
  // instead.
  if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (entry_exists(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  // link() itself fails with EEXIST on a taken name. Linking before unlinking means that the file
  // has a name at each moment; the other order would lose it if the link failed.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    // Close-on-exec matters for the locks too: an open-file-description lock lasts until the last
    // copy of its descriptor is closed, so a copy inherited by another program would outlive
    // unlock_file.
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

DosView::DosView(const DriveMap& drives) {
  for (const auto& [letter, dir] : drives) {
    char d = upper_char(letter);
    // Entries without a letter from A to Z, or without a directory, are passed over silently.
    if (d < 'A' || d > 'Z' || dir.empty()) continue;
    drives_[d] = normalize_system_path(dir);
  }
  // try_emplace keeps a C: the caller gave; without one, C: is the system's root directory.
  drives_.try_emplace('C', std::string(1, '/'));
  // Each drive has its own current directory, as in DOS, and starts at its root (no components).
  for (const auto& entry : drives_) cwd_[entry.first] = {};
}

// Files and locks still held are closed here, and closing the lock descriptors releases their
// locks.
DosView::~DosView() {
  for (OpenFile& f : files_)
    if (f.fd >= 0) ::close(f.fd);
  for (auto& [handle, fds] : locks_)
    for (int fd : fds) ::close(fd);
}

// By default a write past the process's file size limit ends the process with SIGXFSZ. With the
// signal ignored the write fails with EFBIG instead, which write() answers with a short count. The
// setting holds for the whole process.
void DosView::ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

std::string DosView::system_working_dir() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string{} : p.string();
}

bool DosView::has_drive(char letter) const { return drives_.count(upper_char(letter)) != 0; }

// Turns a DOS name into a drive and components from that drive's root, without touching the disk.
// With C: at \WORK\SRC, "..\A.TXT" starts as WORK, SRC, loses SRC and ends as WORK, A.TXT. The
// drive is not checked here; locate refuses an unknown one.
DosView::Parsed DosView::parse(std::string_view dos) const {
  Parsed p;
  p.drive = current_drive_;
  if (dos.size() >= 2 && dos[1] == ':' && ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'))) {
    p.drive = upper_char(dos[0]);
    dos.remove_prefix(2);
  }
  // Without a leading separator the name is relative to the directory of its own drive, so
  // "D:A.TXT" starts from D:'s directory even while C: is current. An empty name is that directory
  // itself.
  if (dos.empty() || !is_separator(dos[0])) {
    auto it = cwd_.find(p.drive);
    if (it != cwd_.end()) p.parts = it->second;
  }
  size_t i = 0;
  while (i <= dos.size()) {
    size_t j = i;
    while (j < dos.size() && !is_separator(dos[j])) ++j;
    std::string_view part = dos.substr(i, j - i);
    // ".." at the root is ignored, and the empty parts made by doubled or trailing separators are
    // dropped along with ".".
    if (part == "..") {
      if (!p.parts.empty()) p.parts.pop_back();
    } else if (!part.empty() && part != ".") {
      p.parts.emplace_back(part);
    }
    i = j + 1;
  }
  return p;
}

// Maps the parsed components to system names, starting from the drive's directory. An empty result
// means an unknown drive and nothing else: the path returned need not exist. `parts` holds the
// system spelling chosen, `asked` the components as parsed, so that probe_fresh can repeat the
// lookup from the start.
std::optional<DosView::Located> DosView::locate(Parsed p) const {
  auto drive = drives_.find(p.drive);
  if (drive == drives_.end()) return std::nullopt;
  Located loc{drive->second, {}, {}, false, false};
  // While the path so far is a directory, each component is looked up in
  // it; below a missing entry or a file, components stay as written.
  bool looking = true;
  for (const std::string& part : p.parts) {
    std::string chosen = part;
    if (looking) {
      DirectoryListings::Lookup found = listings_.lookup(loc.path, part);
      switch (found.found) {
        case DirectoryListings::Found::Entry:
          chosen = std::move(found.system_name);
          // Overwritten at each component found, so in the end it tells whether the last one found
          // came from a kept listing.
          loc.kept = found.kept;
          break;
        case DirectoryListings::Found::Missing:
          // Just read: the absence is as the directory is now.
          loc.kept = false;
          // Comparing addresses tells whether this is the last component. For A\B with only B
          // missing this becomes true, and missing_code can answer without another stat; with A
          // missing it stays false.
          loc.missing_in_read_directory = &part == &p.parts.back();
          looking = false;
          break;
        case DirectoryListings::Found::NotDirectory:
          // Stays as the entry above: if that one was kept, it may be gone.
          looking = false;
          break;
      }
    }
    loc.path = join_system_path(loc.path, chosen);
    loc.parts.push_back(std::move(chosen));
  }
  // Moved after the loop, since `part` refers into p.parts until then.
  loc.asked = std::move(p);
  return loc;
}

template <typename Probe>
bool DosView::probe_fresh(Located& loc, Probe probe) const {
  // The probe must leave errno set when it fails, as the next test and the callers read it.
  if (probe(loc.path)) return true;
  // Only a missing name can be the fault of an outdated listing. Other errors, and an absence
  // found in a fresh read, are final.
  if ((errno != ENOENT && errno != ENOTDIR) || !loc.kept) return false;
  // Forgets the drive's directory and each directory above the last component: for SUB\A.TXT on a
  // drive at /d, those are /d and /d/SUB.
  std::string dir = drives_.at(loc.asked.drive);
  listings_.forget(dir);
  for (size_t i = 0; i + 1 < loc.parts.size(); ++i) {
    dir = join_system_path(dir, loc.parts[i]);
    listings_.forget(dir);
  }
  // The drive was found just above, so locate cannot come back empty. `loc` is replaced as a whole
  // and its path may change in spelling, so callers must take the path after the probe, not
  // before.
  loc = *locate(std::move(loc.asked));
  return probe(loc.path);
}

std::string DosView::dos_form(const Parsed& p) const {
  std::string s;
  s += p.drive;
  // A root keeps its backslash, "C:\", while the components WORK and A.TXT give "C:\WORK\A.TXT"
  // without one at the end.
  s += ":\\";
  for (size_t i = 0; i < p.parts.size(); ++i) {
    if (i) s += '\\';
    s += upper_name(p.parts[i]);
  }
  return s;
}

// DOS tells a missing file from a missing directory on the way to it. The stat made here can
// change errno, so callers save theirs first.
int DosView::missing_code(const Located& loc) const {
  if (loc.missing_in_read_directory) return dos_error::kFileNotFound;
  return is_directory(parent_of(loc.path)) ? dos_error::kFileNotFound : dos_error::kPathNotFound;
}

std::string DosView::full_path(std::string_view dos) const { return dos_form(parse(dos)); }

std::optional<std::string> DosView::system_path(std::string_view dos) const {
  auto loc = locate(parse(dos));
  if (!loc) return std::nullopt;
  // No probe is made, so the path may name nothing, or rest on a kept listing that is out of date.
  return loc->path;
}

// Finds the drive whose directory holds the path, the deepest one where several do. With C: at "/"
// and D: at "/srv/data", "/srv/data/x/y" gives D and x, y, while "/srv/other" gives C and srv,
// other.
std::optional<std::pair<char, std::vector<std::string>>> DosView::split_system_path(std::string_view system_path) const {
  std::string abs = normalize_system_path(system_path);
  std::optional<std::pair<char, std::string_view>> best;
  size_t best_len = 0;
  for (const auto& [letter, base] : drives_) {
    std::string_view rest;
    // The root already ends in the slash that the general test below looks for after the base, so
    // it needs its own case.
    if (base == "/") {
      if (abs.empty() || abs[0] != '/') continue;
      rest = std::string_view(abs).substr(1);
    } else if (abs == base) {
      // The slash must follow the base directly: "/srv/database" does not lie in "/srv/data".
      rest = {};
    } else if (abs.size() > base.size() && abs.compare(0, base.size(), base) == 0 && abs[base.size()] == '/') {
      rest = std::string_view(abs).substr(base.size() + 1);
    } else {
      continue;
    }
    // The comparison is strict, so of two drives on the same directory the first in the map's
    // order wins.
    if (!best || base.size() > best_len) {
      best = std::make_pair(letter, rest);
      best_len = base.size();
    }
  }
  if (!best) return std::nullopt;
  std::vector<std::string> parts;
  std::string_view rest = best->second;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  return std::make_pair(best->first, std::move(parts));
}

std::optional<std::string> DosView::dos_name(std::string_view system_path) const {
  auto split = split_system_path(system_path);
  if (!split) return std::nullopt;
  return dos_form(Parsed{split->first, split->second});
}

bool DosView::enter_system_dir(std::string_view host_dir) {
  auto split = split_system_path(host_dir);
  if (!split || !is_directory(normalize_system_path(host_dir))) return false;
  // Sets the current drive as well as its directory, where change_dir leaves the current drive
  // alone. Nothing changes unless both checks above have passed.
  current_drive_ = split->first;
  cwd_[split->first] = std::move(split->second);
  return true;
}

DosStatus DosView::set_drive(char letter) {
  if (!has_drive(letter)) return failure(dos_error::kInvalidDrive, "Invalid drive");
  current_drive_ = upper_char(letter);
  return {};
}

DosStatus DosView::change_dir(std::string_view dos) {
  auto loc = locate(parse(dos));
  if (!loc) return kBadPath;
  struct stat st{};
  if (!probe_fresh(*loc, stat_into(st))) return failure(dos_error::kPathNotFound, reason_of(errno));
  if (!S_ISDIR(st.st_mode)) return failure(dos_error::kPathNotFound, reason_of(ENOTDIR));
  // Sets the directory of the drive named, which need not be the current one. The system names
  // found are stored rather than the text typed, and later relative names start from them.
  cwd_[loc->asked.drive] = std::move(loc->parts);
  return {};
}

std::string DosView::current_dir(char drive) const {
  Parsed p;
  p.drive = upper_char(drive);
  auto it = cwd_.find(p.drive);
  if (it != cwd_.end()) p.parts = it->second;
  return dos_form(p);
}

DosResult<uint8_t> DosView::get_attributes(std::string_view dos) const {
  auto loc = locate(parse(dos));
  if (!loc) return fail_with<uint8_t>(kBadPath);
  struct stat st{};
  if (!probe_fresh(*loc, stat_into(st))) {
    int err = errno;
    return fail_with<uint8_t>(failure(missing_code(*loc), reason_of(err)));
  }
  // A drive's root has no name of its own, so it cannot come out as hidden, whatever its system
  // directory is called.
  return success<uint8_t>(attributes_of(st, loc->parts.empty() ? std::string_view{} : loc->parts.back()));
}

DosStatus DosView::set_attributes(std::string_view dos, uint8_t attributes) {
  // An entry cannot be turned into a directory or a label. Of the other attributes only read-only
  // reaches the disk; hidden, system and archive are accepted without effect.
  if (attributes & (dos_attr::kDirectory | dos_attr::kVolumeLabel))
    return failure(dos_error::kAccessDenied, reason_of(EACCES));
  auto loc = locate(parse(dos));
  if (!loc) return kBadPath;
  struct stat st{};
  if (!probe_fresh(*loc, stat_into(st))) {
    int err = errno;
    return failure(missing_code(*loc), reason_of(err));
  }
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears the write bits of all, so 0644 becomes 0444; clearing it gives the
  // owner's bit back, so 0444 becomes 0644.
  mode_t wanted = (attributes & dos_attr::kReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  // With nothing to change chmod is not called, so the request succeeds even for a user who may
  // not change the mode.
  if (wanted != mode && ::chmod(loc->path.c_str(), wanted) != 0) return system_failure(errno);
  return {};
}

// Null for a number out of range and for a closed slot alike. A negative descriptor marks a free
// slot.
DosView::OpenFile* DosView::file(int handle) {
  if (handle < kFirstHandle || handle >= kHandleLimit) return nullptr;
  OpenFile& f = files_[static_cast<size_t>(handle)];
  return f.fd >= 0 ? &f : nullptr;
}

// Gives the lowest free number without claiming it; the slot is taken once the caller stores a
// descriptor in it.
int DosView::free_handle() const {
  for (int h = kFirstHandle; h < kHandleLimit; ++h)
    if (files_[static_cast<size_t>(h)].fd < 0) return h;
  return -1;
}

// The common first step of calls on a single file: refuses wildcards, unknown drives and a drive's
// root. `refused` is set just when the result is empty. Whether the file exists is left to the
// caller's probe.
std::optional<DosView::Located> DosView::locate_file(std::string_view dos, DosStatus& refused) const {
  Parsed p = parse(dos);
  if (has_wildcard(p.parts)) {
    refused = kBadPath;
    return std::nullopt;
  }
  auto loc = locate(std::move(p));
  if (!loc) {
    refused = kBadPath;
    return std::nullopt;
  }
  if (loc->parts.empty()) {
    refused = failure(dos_error::kAccessDenied, reason_of(EISDIR));
    return std::nullopt;
  }
  return loc;
}

DosResult<int> DosView::open(std::string_view dos, OpenMode mode) {
  DosStatus refused;
  auto loc = locate_file(dos, refused);
  if (!loc) return fail_with<int>(refused);
  struct stat st{};
  if (!probe_fresh(*loc, stat_into(st))) {
    int err = errno;
    return fail_with<int>(failure(missing_code(*loc), reason_of(err)));
  }
  if (S_ISDIR(st.st_mode)) return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EISDIR)));
  // Tested from the mode bits because the system would let a privileged user write to the file all
  // the same, and DOS refuses it for everyone.
  if (mode != OpenMode::Read && (st.st_mode & S_IWUSR) == 0)
    return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EACCES)));
  // Found before the open, so a full table leaves no descriptor to close again.
  int handle = free_handle();
  if (handle < 0) return fail_with<int>(failure(dos_error::kTooManyOpenFiles, reason_of(EMFILE)));
  int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  int fd = open_retrying(loc->path, flags);
  if (fd < 0) return fail_with<int>(system_failure(errno));
  files_[static_cast<size_t>(handle)].fd = fd;
  return success(handle);
}

DosResult<int> DosView::create(std::string_view dos) {
  DosStatus refused;
  auto loc = locate_file(dos, refused);
  if (!loc) return fail_with<int>(refused);
  struct stat st{};
  // A kept name whose file has gone is looked up again, so the new file
  // takes the name as written (or one another node made meanwhile).
  if (probe_fresh(*loc, stat_into(st))) {
    if (S_ISDIR(st.st_mode)) return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EISDIR)));
    if ((st.st_mode & S_IWUSR) == 0) return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EACCES)));
  }
  // Must come before the open, which empties an existing file: with a full table the old contents
  // have to stay.
  int handle = free_handle();
  if (handle < 0) return fail_with<int>(failure(dos_error::kTooManyOpenFiles, reason_of(EMFILE)));
  if (int err = fault_here()) return fail_with<int>(system_failure(err));
  int fd = open_retrying(loc->path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    int err = errno;
    // With O_CREAT a missing file is no error, so ENOENT speaks of a directory on the way;
    // dos_code_of would call it file not found.
    if (err == ENOENT || err == ENOTDIR) return fail_with<int>(failure(dos_error::kPathNotFound, reason_of(err)));
    return fail_with<int>(system_failure(err));
  }
  note_added(listings_, loc->path);
  files_[static_cast<size_t>(handle)].fd = fd;
  return success(handle);
}

DosResult<size_t> DosView::read(int handle, std::span<uint8_t> buffer) {
  OpenFile* f = file(handle);
  if (!f) return fail_with<size_t>(kBadHandle);
  size_t done = 0;
  // Goes on after short reads, so a count below the buffer's size means the end of the file.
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

DosResult<size_t> DosView::write(int handle, std::span<const uint8_t> bytes) {
  OpenFile* f = file(handle);
  if (!f) return fail_with<size_t>(kBadHandle);
  size_t done = 0;
  // Asked once per call, so a write counts as one change however many system calls it takes.
  int injected = fault_here();
  while (done < bytes.size()) {
    ssize_t n = injected ? -1 : ::write(f->fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (!injected && errno == EINTR) continue;
      int err = injected ? injected : errno;
      // DOS reports a full disk as a short count, not as an error. If 60 of 100 bytes fit, the
      // first call writes 60, the next fails with ENOSPC, and the result is a success of 60 with
      // the system's reason added. Callers have to compare the count with what they asked for.
      if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
        DosResult<size_t> r = success(done);
        r.reason = reason_of(err);
        return r;
      }
      if (err == EBADF) return fail_with<size_t>(failure(dos_error::kAccessDenied, reason_of(err)));
      return fail_with<size_t>(system_failure(err));
    }
    done += static_cast<size_t>(n);
  }
  return success(done);
}

DosResult<int64_t> DosView::seek(int handle, int64_t offset, SeekFrom from) {
  OpenFile* f = file(handle);
  if (!f) return fail_with<int64_t>(kBadHandle);
  int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(f->fd, static_cast<off_t>(offset), whence);
  if (pos < 0) {
    int err = errno;
    // EINVAL here means a position before the start of the file. A position past the end is
    // accepted.
    if (err == EINVAL) return fail_with<int64_t>(failure(dos_error::kSeekError, reason_of(err)));
    return fail_with<int64_t>(system_failure(err));
  }
  return success<int64_t>(pos);
}

DosResult<int64_t> DosView::size(int handle) {
  OpenFile* f = file(handle);
  if (!f) return fail_with<int64_t>(kBadHandle);
  struct stat st{};
  if (::fstat(f->fd, &st) != 0) return fail_with<int64_t>(system_failure(errno));
  return success<int64_t>(st.st_size);
}

DosStatus DosView::truncate(int handle) {
  OpenFile* f = file(handle);
  if (!f) return kBadHandle;
  // The file is cut, or extended with zeros, to the handle's current position, so the caller seeks
  // there first.
  off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0) return system_failure(errno);
  if (int err = fault_here()) return system_failure(err);
  // ftruncate answers EINVAL for a descriptor not open for writing; passed on as EACCES it becomes
  // access denied rather than a general failure.
  if (::ftruncate(f->fd, pos) != 0) return system_failure(errno == EINVAL ? EACCES : errno);
  return {};
}

DosStatus DosView::close(int handle) {
  OpenFile* f = file(handle);
  if (!f) return kBadHandle;
  int fd = f->fd;
  // Freed before the system call, so the handle is gone even when close reports an error.
  f->fd = -1;
  // Linux releases the descriptor even when close reports an error.
  if (::close(fd) != 0 && errno != EINTR) return system_failure(errno);
  return {};
}

DosStatus DosView::make_executable(std::string_view dos) {
  DosStatus refused;
  auto loc = locate_file(dos, refused);
  if (!loc) return refused;
  // The chmod is itself the probe, so a name from an outdated listing is looked up again and the
  // change retried. Mode 0755 replaces the old bits and thereby ends read-only too.
  if (!probe_fresh(*loc, [](const std::string& h) { return ::chmod(h.c_str(), 0755) == 0; }))
    return system_failure(errno);
  return {};
}

// Sleeps until the lock is granted, and meanwhile another process may put a different file under
// the name. So the locked descriptor is compared with what the name stands for now, and on a
// mismatch the whole round starts again. The handle returned is of a kind apart from file handles
// and is good for unlock_file.
DosResult<int> DosView::lock_file(std::string_view dos) {
  DosStatus refused;
  auto loc = locate_file(dos, refused);
  if (!loc) return fail_with<int>(refused);
  for (;;) {
    struct stat st{};
    if (!probe_fresh(*loc, stat_into(st))) {
      int err = errno;
      return fail_with<int>(failure(missing_code(*loc), reason_of(err)));
    }
    if (S_ISDIR(st.st_mode)) return fail_with<int>(failure(dos_error::kAccessDenied, reason_of(EISDIR)));
    const bool writable = (st.st_mode & S_IWUSR) != 0;
    int fd = open_retrying(loc->path, writable ? O_RDWR : O_RDONLY);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // replaced or removed since the look: look again
      return fail_with<int>(system_failure(errno));
    }
    // An exclusive lock needs a descriptor open for writing, which a read-only file does not get;
    // it takes a shared lock, which several holders can have at once.
    if (int err = lock_whole(fd, writable ? F_WRLCK : F_RDLCK)) {
      ::close(fd);
      return fail_with<int>(system_failure(err));
    }
    struct stat held{};
    struct stat now{};
    if (::fstat(fd, &held) == 0 && stat_ok(loc->path, now) && same_inode(held, now)) {
      int handle = next_lock_++;
      locks_[handle] = {fd};
      return success(handle);
    }
    ::close(fd);  // the name stands for another file now
  }
}

DosStatus DosView::unlock_file(int lock_handle) {
  auto it = locks_.find(lock_handle);
  if (it == locks_.end()) return kBadHandle;
  // More than one descriptor when the locked name was replaced while locked: each replacement adds
  // one.
  std::vector<int> fds = std::move(it->second);
  locks_.erase(it);
  for (int fd : fds) ::close(fd);  // closing a descriptor releases its lock
  return {};
}

// Run by replace() before its rename. For each lock that covers the target, the incoming file is
// locked too and its descriptor joins that lock's list. The name is thus still locked once it
// stands for the new file, and a process waiting in lock_file for the old one finds another inode,
// starts again and waits for the new one.
int DosView::keep_lock_over_replacement(const std::string& system_from, const std::string& system_to) {
  if (locks_.empty()) return 0;
  struct stat target{};
  // Without an existing target no lock can cover the name.
  if (!stat_ok(system_to, target)) return 0;
  for (auto& [handle, fds] : locks_) {
    bool covers = false;
    for (int fd : fds) {
      struct stat held{};
      if (::fstat(fd, &held) == 0 && same_inode(held, target)) covers = true;
    }
    if (!covers) continue;
    int fd = open_retrying(system_from, O_RDWR);
    if (fd < 0) return errno;
    if (int err = lock_whole(fd, F_WRLCK)) {
      ::close(fd);
      return err;
    }
    fds.push_back(fd);
  }
  return 0;
}

DosStatus DosView::remove_file(std::string_view dos) {
  DosStatus refused;
  auto loc = locate_file(dos, refused);
  if (!loc) return refused;
  // Looks at the entry itself, so a dangling link can be removed; the stat below fails on it and
  // its checks are skipped.
  if (!probe_fresh(*loc, entry_exists)) {
    int err = errno;
    return failure(missing_code(*loc), reason_of(err));
  }
  struct stat st{};
  if (stat_ok(loc->path, st)) {
    if (S_ISDIR(st.st_mode)) return failure(dos_error::kAccessDenied, reason_of(EISDIR));
    // unlink() asks for permission on the directory, not on the file, so the read-only attribute
    // has to be enforced here.
    if ((st.st_mode & S_IWUSR) == 0) return failure(dos_error::kAccessDenied, reason_of(EACCES));
  }
  if (int err = fault_here()) return system_failure(err);
  if (::unlink(loc->path.c_str()) != 0) return system_failure(errno);
  note_removed(listings_, loc->path);
  return {};
}

// The common checks of rename and replace. The source is probed and its location refreshed;
// whether the target exists is left to the callers, as rename refuses an existing one and replace
// accepts it.
DosStatus DosView::locate_move(std::string_view from, std::string_view to, std::optional<Located>& from_loc,
                                std::optional<Located>& to_loc) const {
  Parsed pf = parse(from);
  Parsed pt = parse(to);
  if (has_wildcard(pf.parts) || has_wildcard(pt.parts)) return kBadPath;
  from_loc = locate(std::move(pf));
  to_loc = locate(std::move(pt));
  if (!from_loc || !to_loc) return kBadPath;
  if (from_loc->asked.drive != to_loc->asked.drive) return failure(dos_error::kNotSameDevice, "Not same device");
  if (from_loc->parts.empty() || to_loc->parts.empty()) return failure(dos_error::kAccessDenied, reason_of(EACCES));
  if (!probe_fresh(*from_loc, entry_exists)) {
    int err = errno;
    return failure(missing_code(*from_loc), reason_of(err));
  }
  return {};
}

DosStatus DosView::rename(std::string_view from, std::string_view to) {
  std::optional<Located> lf, lt;
  if (DosStatus s = locate_move(from, to, lf, lt); !s.ok()) return s;
  // The probe also refreshes the target's location, so the paths are taken after it.
  if (probe_fresh(*lt, entry_exists)) return failure(dos_error::kAccessDenied, reason_of(EEXIST));
  const std::string& hf = lf->path;
  const std::string& ht = lt->path;
  // Checked on its own because a missing target directory is a missing path to DOS, while a plain
  // ENOENT from the rename would be reported as a missing file.
  if (!is_directory(parent_of(ht))) return failure(dos_error::kPathNotFound, reason_of(ENOENT));
  if (int err = fault_here()) return system_failure(err);
  if (int err = rename_no_replace(hf, ht)) return system_failure(err);
  note_removed(listings_, hf);
  listings_.forget_tree(hf);  // a directory moved: its listings go by the old name
  note_added(listings_, ht);
  return {};
}

DosStatus DosView::replace(std::string_view from, std::string_view to) {
  std::optional<Located> lf, lt;
  if (DosStatus s = locate_move(from, to, lf, lt); !s.ok()) return s;
  struct stat to_st{};
  // When the target exists, this leaves its path in the spelling on the disk, so the rename lands
  // on that entry and does not make a second one that differs in case.
  const bool to_exists = probe_fresh(*lt, stat_into(to_st));
  const std::string& hf = lf->path;
  const std::string& ht = lt->path;
  if (is_directory(hf) || (to_exists && S_ISDIR(to_st.st_mode)))
    return failure(dos_error::kAccessDenied, reason_of(EISDIR));
  if (int err = fault_here()) return system_failure(err);
  // Must come before the rename: afterwards the target's name no longer leads to the locked file,
  // and the new one would stand under it unlocked.
  if (int err = keep_lock_over_replacement(hf, ht)) return system_failure(err);
  if (::rename(hf.c_str(), ht.c_str()) != 0) {
    int err = errno;
    // The source was seen a moment ago, so ENOENT is taken to speak of the target's directory.
    if (err == ENOENT) return failure(dos_error::kPathNotFound, reason_of(err));
    return system_failure(err);
  }
  // Directories were refused above, so no listings below the old name need forgetting, unlike in
  // rename().
  note_removed(listings_, hf);
  note_added(listings_, ht);
  return {};
}

DosStatus DosView::flush(int handle) {
  OpenFile* f = file(handle);
  if (!f) return kBadHandle;
  while (::fsync(f->fd) != 0)
    if (errno != EINTR) return system_failure(errno);
  return {};
}

// Syncing a file does not by itself make its entry in the directory lasting, so after a create or
// a rename the directory is synced through a descriptor of its own.
DosStatus DosView::flush_directory_of(std::string_view dos) {
  auto loc = locate(parse(dos));
  if (!loc) return kBadPath;
  int fd = -1;
  // Opening the parent serves as the probe. A failed first try leaves no descriptor behind, so a
  // second one can simply store its own.
  auto open_parent = [&fd](const std::string& h) {
    fd = open_retrying(parent_of(h), O_RDONLY | O_DIRECTORY);
    return fd >= 0;
  };
  if (!probe_fresh(*loc, open_parent)) return system_failure(errno);
  int err = 0;
  while (::fsync(fd) != 0) {
    // Some file systems cannot sync a directory; the rename is theirs to keep.
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != EROFS && errno != ENOTSUP) err = errno;
    break;
  }
  ::close(fd);
  return err ? system_failure(err) : DosStatus{};
}

// Called by create, write, truncate, remove_file, rename and replace just before their change.
// With plan_.at at 3, the third such call fails or kills the process before its change is made,
// and the others go through. Zero turns the plan off, while the counting goes on.
int DosView::fault_here() {
  ++changes_;
  if (plan_.at == 0 || changes_ != plan_.at) return 0;
  if (plan_.kill) {
    ::kill(::getpid(), SIGKILL);
    // Waits for the signal to take effect, so that no further change is made.
    for (;;) ::pause();
  }
  // A plan without an error of its own fails with EIO.
  return plan_.error != 0 ? plan_.error : EIO;
}

DosStatus DosView::make_dir(std::string_view dos) {
  Parsed p = parse(dos);
  if (has_wildcard(p.parts)) return kBadPath;
  auto loc = locate(std::move(p));
  if (!loc) return kBadPath;
  // A drive's root exists already and has no entry to probe, so it is refused first. A dangling
  // link counts as taken too.
  if (loc->parts.empty() || probe_fresh(*loc, entry_exists))
    return failure(dos_error::kAccessDenied, reason_of(EEXIST));
  if (::mkdir(loc->path.c_str(), 0777) != 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return failure(dos_error::kPathNotFound, reason_of(err));
    return system_failure(err);
  }
  note_added(listings_, loc->path);
  return {};
}

DosStatus DosView::remove_dir(std::string_view dos) {
  auto loc = locate(parse(dos));
  if (!loc) return kBadPath;
  if (loc->parts.empty()) return failure(dos_error::kAccessDenied, reason_of(EBUSY));
  struct stat st{};
  if (!probe_fresh(*loc, stat_into(st))) return failure(dos_error::kPathNotFound, reason_of(errno));
  if (!S_ISDIR(st.st_mode)) return failure(dos_error::kPathNotFound, reason_of(ENOTDIR));
  // No drive's current directory may vanish, nor a directory holding one.
  for (const auto& [letter, parts] : cwd_) {
    // Two drives may lie in the same system tree, so system paths are compared, not DOS ones.
    auto cur = locate(Parsed{letter, parts});
    if (!cur) continue;
    // The added slash keeps neighbours apart: removing "/d/A" is refused when a current directory
    // is "/d/A" or "/d/A/B", but not for "/d/AB".
    if (cur->path == loc->path || cur->path.compare(0, loc->path.size() + 1, loc->path + "/") == 0)
      return failure(dos_error::kRemoveCurrentDir, "Attempt to remove the current directory");
  }
  if (::rmdir(loc->path.c_str()) != 0) return system_failure(errno);
  note_removed(listings_, loc->path);
  // Otherwise a directory made later under the same name could be answered from the old listings.
  listings_.forget_tree(loc->path);
  return {};
}

// Compares the files reached, so names on different drives or through links can match. A name that
// is missing or cannot be looked at makes the answer false, even when both are spelled alike.
bool DosView::same_file(std::string_view a, std::string_view b) const {
  auto la = locate(parse(a));
  auto lb = locate(parse(b));
  struct stat sa{}, sb{};
  if (!la || !lb || !probe_fresh(*la, stat_into(sa)) || !probe_fresh(*lb, stat_into(sb))) return false;
  return same_inode(sa, sb);
}

DosResult<std::vector<DosDirEntry>> DosView::find(std::string_view pattern, uint8_t mask) const {
  using Entries = std::vector<DosDirEntry>;
  const DosStatus no_more{dos_error::kNoMoreFiles, "No more files"};
  size_t cut = pattern.find_last_of("\\/");
  // "C:*.TXT" has no separator, so it is cut after the colon and searches C:'s current directory.
  // "\WORK\*.TXT" gives "\WORK\" and "*.TXT"; a bare "*.TXT" leaves the directory empty, which
  // parse takes for the current one.
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  std::string_view dir_part = cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
  std::string_view name_part = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  auto loc = locate(parse(dir_part));
  if (!loc) return fail_with<Entries>(kBadPath);
  struct stat dir_st{};
  if (!probe_fresh(*loc, stat_into(dir_st)))
    return fail_with<Entries>(failure(dos_error::kPathNotFound, reason_of(errno)));
  if (!S_ISDIR(dir_st.st_mode)) return fail_with<Entries>(failure(dos_error::kPathNotFound, reason_of(ENOTDIR)));
  // A search for the volume label alone finds nothing, as no entry here ever gets that attribute.
  if (name_part.empty() || mask == dos_attr::kVolumeLabel) return fail_with<Entries>(no_more);

  // A search reads the directory as it is now (and keeps what it read).
  const DirectoryListings::Listing* listing = listings_.read(loc->path);
  if (!listing) return fail_with<Entries>(system_failure(errno));
  // DOS name -> the system name a lookup of that DOS name reaches.
  std::map<std::string, std::string> names;
  // Names that are not valid short names stay out of the search. The map is sorted, so entries
  // come out in the order of their DOS names.
  for (const auto& [key, system_names] : *listing)
    if (valid_short_name(key)) names.emplace(key, DirectoryListings::chosen(system_names, key));

  Entries entries;
  const uint8_t special = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory;
  for (const auto& [key, system_name] : names) {
    if (!wildcard_match(name_part, key)) continue;
    struct stat st{};
    if (!stat_ok(join_system_path(loc->path, system_name), st)) continue;  // a dangling link
    uint8_t attributes = attributes_of(st, system_name);
    // Hidden, system and directory entries appear only if the mask asks for each such attribute
    // they have: a directory ".x" needs both hidden and directory. Archive and read-only do not
    // keep an entry out.
    if ((attributes & special & ~mask) != 0) continue;
    entries.push_back(DosDirEntry{key, system_name, attributes, static_cast<int64_t>(st.st_size)});
  }
  // Finding nothing is reported as a failure, so a successful result holds at least one entry.
  if (entries.empty()) return fail_with<Entries>(no_more);
  return success(std::move(entries));
}

}  // namespace zolt
