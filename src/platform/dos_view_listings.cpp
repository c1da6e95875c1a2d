#include "platform/dos_view_listings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_names.h"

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

}  // namespace

const std::string& DirectoryListings::chosen(const std::vector<std::string>& names, std::string_view wanted) {
  auto exact = std::find(names.begin(), names.end(), wanted);
  return exact != names.end() ? *exact : names.front();
}

const DirectoryListings::Listing* DirectoryListings::read(const std::string& dir) {
  ++reads_;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    listings_.erase(dir);
    return nullptr;
  }
  Kept kept{{}, true};
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    insert_name(kept.names[upper_name(name)], name);
  }
  ::closedir(d);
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

void DirectoryListings::added(const std::string& dir, std::string_view system_name) {
  auto it = listings_.find(dir);
  if (it != listings_.end()) insert_name(it->second.names[upper_name(system_name)], system_name);
}

void DirectoryListings::removed(const std::string& dir, std::string_view system_name) {
  auto it = listings_.find(dir);
  if (it == listings_.end()) return;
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
