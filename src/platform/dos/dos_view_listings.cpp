#include "platform/dos/dos_view_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/byte_hash.h"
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

std::string lower_spelling(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_char(c);
  return out;
}

// A name the record keeps: one that neither its all-upper nor its
// all-lower spelling reaches, or a temporary's ("~").
bool recorded_name(std::string_view name) {
  return name.starts_with('~') || (name != upper_name(name) && name != lower_spelling(name));
}

constexpr std::string_view kRecordHead = "ZOLT directory record 1\n";
// A record larger than this is not written (the directory is read instead).
constexpr size_t kRecordLimit = 65536;

// The next line of `text` from `at` (without its LF), or false at the end.
bool next_line(std::string_view text, size_t& at, std::string_view& line) {
  const size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return false;
  line = text.substr(at, end - at);
  at = end + 1;
  return true;
}

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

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

const DirectoryListings::Listing* DirectoryListings::read(const std::string& dir, bool full) {
  ++reads_;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    listings_.erase(dir);
    return nullptr;
  }
  Kept kept{{}, true};
  // The recorded directory's lookups keep only what its record holds: the
  // rest is found by its spellings.
  kept.summary = !full && !record_.dir.empty() && dir == record_.dir;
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
      if (name == "." || name == ".." || (kept.summary && !recorded_name(name))) continue;
      insert_name(kept.names[upper_name(name)], name);
    }
    if (fills && static_cast<size_t>(n) + kLongestEntry <= sizeof buffer) break;
  }
  ::close(fd);
  if (kept.vouched && !record_.dir.empty() && dir == record_.dir) write_record(kept);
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
      if (it->second.whole && !it->second.summary) return Lookup{Found::Entry, chosen(names->second, name), true};
      if (std::find(names->second.begin(), names->second.end(), name) != names->second.end())
        return Lookup{Found::Entry, std::string(name), true};
    }
    if (it->second.summary) return lookup_in_summary(dir, name);
  }
  if (it != listings_.end() && still_current(dir, it->second)) return Lookup{Found::Missing, {}, false};
  if (it == listings_.end() || !it->second.whole) {
    struct stat st {};
    if (::lstat(join(dir, name).c_str(), &st) == 0) {
      insert_name(listings_[dir].names[key], name);
      return Lookup{Found::Entry, std::string(name), false};
    }
    if (errno == ENOTDIR) return Lookup{Found::NotDirectory, {}, false};
    if (const Record* record = vouching_record(dir)) return lookup_by_names(dir, name, record->names);
  }
  const Listing* fresh = read(dir, false);
  if (!fresh) return Lookup{Found::NotDirectory, {}, false};
  if (listings_[dir].summary) return lookup_by_names(dir, name, *fresh);
  auto names = fresh->find(key);
  if (names == fresh->end()) return Lookup{Found::Missing, {}, false};
  return Lookup{Found::Entry, chosen(names->second, name), false};
}

DirectoryListings::Lookup DirectoryListings::lookup_in_summary(const std::string& dir, std::string_view name) {
  struct stat st {};
  if (::lstat(join(dir, name).c_str(), &st) == 0) return Lookup{Found::Entry, std::string(name), false};
  if (errno == ENOTDIR) return Lookup{Found::NotDirectory, {}, false};
  Lookup found = lookup_by_names(dir, name, listings_[dir].names);
  if (found.found == Found::Entry || still_current(dir, listings_[dir])) return found;
  // Not there as last read, and the directory may have changed since.
  const Listing* fresh = read(dir, false);
  if (!fresh) return Lookup{Found::NotDirectory, {}, false};
  return lookup_by_names(dir, name, *fresh);
}

DirectoryListings::Lookup DirectoryListings::lookup_by_names(const std::string& dir, std::string_view name,
                                                             const Listing& recorded) {
  // The name as written is not there (looked at just before); its
  // all-upper and all-lower spellings are looked at now, every other case
  // twin is in `recorded`.
  const std::string key = upper_name(name);
  std::vector<std::string> twins;
  if (auto names = recorded.find(key); names != recorded.end()) twins = names->second;
  std::vector<std::string> seen;  // spellings found just now
  for (const std::string& spelling : {key, lower_spelling(name)}) {
    struct stat st {};
    if (spelling == name || std::find(seen.begin(), seen.end(), spelling) != seen.end()) continue;
    if (::lstat(join(dir, spelling).c_str(), &st) != 0) continue;
    seen.push_back(spelling);
    insert_name(twins, spelling);
    insert_name(listings_[dir].names[key], spelling);
  }
  if (twins.empty()) return Lookup{Found::Missing, {}, false};
  // The name as written is not among them: the first in byte order wins.
  const std::string& first = twins.front();
  const bool from_record = std::find(seen.begin(), seen.end(), first) == seen.end();
  return Lookup{Found::Entry, first, from_record};
}

const DirectoryListings::Record* DirectoryListings::vouching_record(const std::string& dir) {
  if (record_.file.empty()) return nullptr;
  if (!record_.loaded) {
    record_.loaded = true;
    record_.valid = false;
    const int fd = ::open(record_.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::string text(kRecordLimit + 1, '\0');
    size_t have = 0;
    for (;;) {
      const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      have += static_cast<size_t>(n);
      if (have == text.size()) break;
    }
    ::close(fd);
    text.resize(have);
    if (have > kRecordLimit || !text.starts_with(kRecordHead)) return nullptr;
    // The last line is the checksum of everything before it.
    const size_t sum_at = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    if (sum_at == std::string::npos || text.back() != '\n') return nullptr;
    uint64_t sum = 0;
    const std::string_view body = std::string_view(text).substr(0, sum_at + 1);
    const std::string_view sum_text = std::string_view(text).substr(sum_at + 1, text.size() - sum_at - 2);
    if (!parse_number(sum_text, sum) || sum != fnv1a_64(body)) return nullptr;
    size_t at = kRecordHead.size();
    std::string_view line;
    if (!next_line(body, at, line)) return nullptr;
    record_.held_dir = line;
    Stamp& st = record_.stamp;
    for (auto* field : {&st.changed_ns, &st.status_changed_ns})
      if (!next_line(body, at, line) || !parse_number(line, *field)) return nullptr;
    for (auto* field : {&st.device, &st.inode})
      if (!next_line(body, at, line) || !parse_number(line, *field)) return nullptr;
    record_.names.clear();
    while (next_line(body, at, line)) insert_name(record_.names[upper_name(line)], line);
    record_.valid = true;
  }
  if (!record_.valid || record_.held_dir != dir) return nullptr;
  Stamp now;
  if (!stamp_of(AT_FDCWD, dir.c_str(), 0, now.changed_ns, now.status_changed_ns, now.device, now.inode) ||
      now != record_.stamp)
    return nullptr;
  return &record_;
}

void DirectoryListings::write_record(const Kept& kept) {
  vouching_record(record_.dir);  // loads what is there, to leave a record that is still true alone
  if (record_.valid && record_.held_dir == record_.dir && record_.stamp == kept.stamp) return;
  std::string text(kRecordHead);
  text += record_.dir + "\n";
  const Stamp& st = kept.stamp;
  text += std::to_string(st.changed_ns) + "\n" + std::to_string(st.status_changed_ns) + "\n" +
          std::to_string(st.device) + "\n" + std::to_string(st.inode) + "\n";
  Listing names;
  for (const auto& [key, system_names] : kept.names)
    for (const std::string& name : system_names) {
      if (!recorded_name(name)) continue;
      if (name.find('\n') != std::string::npos) return;  // a name a line cannot hold
      text += name + "\n";
      insert_name(names[key], name);
    }
  text += std::to_string(fnv1a_64(text)) + "\n";
  if (text.size() > kRecordLimit) return;
  // Written over the old record in place; a reader that finds it half
  // written, or two runs' records mixed, sees a wrong checksum and reads
  // the directory instead.
  bool made = true;
  int fd = ::open(record_.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = ::open(record_.file.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool whole = done == text.size() && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  ::close(fd);
  if (made) {
    const size_t slash = record_.file.rfind('/');
    if (slash != std::string::npos)
      added(slash == 0 ? std::string("/") : record_.file.substr(0, slash), record_.file.substr(slash + 1));
  }
  if (!whole) return;
  record_.valid = true;
  record_.held_dir = record_.dir;
  record_.stamp = kept.stamp;
  record_.names = std::move(names);
}

void DirectoryListings::use_record(const std::string& record_file) {
  if (record_file == record_.file) return;
  record_ = Record{};
  record_.file = record_file;
}

void DirectoryListings::keep_record(const std::string& dir, const std::string& record_file) {
  use_record(record_file);
  record_.dir = dir;
  // A whole read made before, while the directory had settled, and not
  // changed through this view since, is recorded now.
  auto it = listings_.find(dir);
  if (it != listings_.end() && it->second.whole && it->second.vouched) write_record(it->second);
}

const DirectoryListings::Record* DirectoryListings::held_record(const std::string& dir) {
  vouching_record(dir);  // loads it
  return record_.valid && record_.held_dir == dir ? &record_ : nullptr;
}

bool DirectoryListings::answers_without_read(const std::string& dir) {
  auto it = listings_.find(dir);
  if (it != listings_.end() && it->second.whole) return it->second.summary;
  return held_record(dir) != nullptr;
}

DirectoryListings::Lookup DirectoryListings::lookup_kept(const std::string& dir, std::string_view name) {
  auto it = listings_.find(dir);
  if (it != listings_.end() && it->second.whole && !it->second.summary) return lookup(dir, name);
  struct stat st {};
  if (::lstat(join(dir, name).c_str(), &st) == 0) return Lookup{Found::Entry, std::string(name), false};
  if (it != listings_.end() && it->second.summary) return lookup_by_names(dir, name, it->second.names);
  const Record* record = held_record(dir);
  if (!record) return lookup(dir, name);
  return lookup_by_names(dir, name, record->names);
}

const DirectoryListings::Listing* DirectoryListings::known(const std::string& dir) {
  auto it = listings_.find(dir);
  if (it != listings_.end() && it->second.whole) return &it->second.names;
  const Record* record = held_record(dir);
  return record ? &record->names : nullptr;
}

const DirectoryListings::Listing* DirectoryListings::current(const std::string& dir) {
  auto it = listings_.find(dir);
  if (it != listings_.end() && !it->second.summary && still_current(dir, it->second)) return &it->second.names;
  return read(dir, true);
}

const DirectoryListings::Listing* DirectoryListings::kept(const std::string& dir) {
  auto it = listings_.find(dir);
  if (it != listings_.end() && it->second.whole && !it->second.summary) return &it->second.names;
  return read(dir, true);
}

void DirectoryListings::added(const std::string& dir, std::string_view system_name) {
  auto it = listings_.find(dir);
  if (it == listings_.end()) return;
  it->second.vouched = false;
  if (it->second.summary && !recorded_name(system_name)) return;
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
