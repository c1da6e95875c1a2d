#include "platform/dos/dos_view_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos_names.h"
#include "platform/dos/local_file_system.h"

namespace zolt {

namespace {

std::string join(const std::string& dir, std::string_view name) {
  std::string s = dir;
  if (s.empty() || s.back() != '/') s += '/';
  s += name;
  return s;
}

void insert_name(std::vector<std::string>& names, std::string_view system_name) {
  auto at = std::lower_bound(names.begin(), names.end(), system_name);
  if (at == names.end() || *at != system_name) names.emplace(at, system_name);
}

int64_t ns_of(const statx_timestamp& t) { return t.tv_sec * 1000000000 + t.tv_nsec; }

// The directory's identity and last change, asked of the file system
// itself (a network file system's cached attributes are not taken); false
// when it cannot be had.
bool stamp_of(int dirfd, const char* path, int flags, int64_t& changed, int64_t& status_changed, uint64_t& device,
              uint64_t& inode) {
  struct statx st {};
  if (::statx(dirfd, path, flags | AT_STATX_FORCE_SYNC, STATX_MTIME | STATX_CTIME | STATX_INO, &st) != 0 ||
      (st.stx_mask & (STATX_MTIME | STATX_CTIME | STATX_INO)) != (STATX_MTIME | STATX_CTIME | STATX_INO))
    return false;
  changed = ns_of(st.stx_mtime);
  status_changed = ns_of(st.stx_ctime);
  device = (uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor;
  inode = st.stx_ino;
  return true;
}

// The room the longest directory entry takes in a read (a name of 255
// bytes and the record's head, aligned).
constexpr size_t kLongestEntry = 512;

int64_t now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

bool DirectoryListings::still_current(const std::string& dir, const Kept& kept) {
  if (!kept.whole || !kept.vouched) return false;
  Stamp now;
  return stamp_of(AT_FDCWD, dir.c_str(), 0, now.changed_ns, now.status_changed_ns, now.device, now.inode) &&
         now == kept.stamp;
}

const std::string& DirectoryListings::chosen(const std::vector<std::string>& names, std::string_view wanted) {
  auto exact = std::find(names.begin(), names.end(), wanted);
  return exact != names.end() ? *exact : names.front();
}

const DirectoryListings::Listing* DirectoryListings::read(const std::string& dir) {
  ++reads_;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    listings_.erase(dir);
    return nullptr;
  }
  Kept kept{{}, true};
  // The clock is read before the stamp, so that the stamp's change is at
  // least as old as measured when the entries are read.
  const int64_t started = now_ns();
  Stamp& st = kept.stamp;
  if (stamp_of(fd, "", AT_EMPTY_PATH, st.changed_ns, st.status_changed_ns, st.device, st.inode))
    kept.vouched = started - std::max(st.changed_ns, st.status_changed_ns) >= settle_ns_;
  // Each read of entries holds the directory against its changers for a
  // moment; on a file system that fills a read as far as the entries go,
  // one that leaves room for another entry has reached the end, and the
  // empty read that would say so is saved.
  const bool fills = on_local_file_system(fd);
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      listings_.erase(dir);
      return nullptr;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
      at += e->d_reclen;
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      insert_name(kept.names[upper_name(name)], name);
    }
    if (fills && static_cast<size_t>(n) + kLongestEntry <= sizeof buffer) break;
  }
  ::close(fd);
  Kept& slot = listings_[dir];
  slot = std::move(kept);
  return &slot.names;
}

DirectoryListings::Lookup DirectoryListings::lookup(const std::string& dir, std::string_view name) {
  const std::string key = upper_name(name);
  auto it = listings_.find(dir);
  if (it != listings_.end()) {
    auto names = it->second.names.find(key);
    if (names != it->second.names.end() && !names->second.empty()) {
      // Only a whole listing knows every case twin of the name.
      if (it->second.whole) return Lookup{Found::Entry, chosen(names->second, name), true};
      if (std::find(names->second.begin(), names->second.end(), name) != names->second.end())
        return Lookup{Found::Entry, std::string(name), true};
    }
  }
  if (it != listings_.end() && still_current(dir, it->second)) return Lookup{Found::Missing, {}, false};
  if (it == listings_.end() || !it->second.whole) {
    struct stat st {};
    if (::lstat(join(dir, name).c_str(), &st) == 0) {
      insert_name(listings_[dir].names[key], name);
      return Lookup{Found::Entry, std::string(name), false};
    }
    if (errno == ENOTDIR) return Lookup{Found::NotDirectory, {}, false};
  }
  const Listing* fresh = read(dir);
  if (!fresh) return Lookup{Found::NotDirectory, {}, false};
  auto names = fresh->find(key);
  if (names == fresh->end()) return Lookup{Found::Missing, {}, false};
  return Lookup{Found::Entry, chosen(names->second, name), false};
}

const DirectoryListings::Listing* DirectoryListings::current(const std::string& dir) {
  auto it = listings_.find(dir);
  if (it != listings_.end() && still_current(dir, it->second)) return &it->second.names;
  return read(dir);
}

const DirectoryListings::Listing* DirectoryListings::kept(const std::string& dir) {
  auto it = listings_.find(dir);
  if (it != listings_.end() && it->second.whole) return &it->second.names;
  return read(dir);
}

void DirectoryListings::added(const std::string& dir, std::string_view system_name) {
  auto it = listings_.find(dir);
  if (it == listings_.end()) return;
  it->second.vouched = false;
  insert_name(it->second.names[upper_name(system_name)], system_name);
}

void DirectoryListings::removed(const std::string& dir, std::string_view system_name) {
  auto it = listings_.find(dir);
  if (it == listings_.end()) return;
  it->second.vouched = false;
  auto names = it->second.names.find(upper_name(system_name));
  if (names == it->second.names.end()) return;
  std::erase(names->second, system_name);
  if (names->second.empty()) it->second.names.erase(names);
}

void DirectoryListings::forget(const std::string& dir) { listings_.erase(dir); }

void DirectoryListings::forget_tree(const std::string& dir) {
  const std::string below = dir == "/" ? dir : dir + "/";
  listings_.erase(dir);
  for (auto it = listings_.lower_bound(below); it != listings_.end() && it->first.starts_with(below);)
    it = listings_.erase(it);
}

}  // namespace zolt
