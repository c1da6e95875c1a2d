#include "platform/dos/dos_paths.h"

#include <sys/stat.h>

#include "platform/dos/dos_results.h"

namespace zolt {

using namespace dos_results;
using namespace system_files;

DosPaths::DosPaths(const DriveMap& drives) {
  for (const auto& [letter, dir] : drives) {
    char d = upper_char(letter);
    if (d < 'A' || d > 'Z' || dir.empty()) continue;
    drives_[d] = normalize_system_path(dir);
  }
  drives_.try_emplace('C', std::string(1, '/'));
  for (const auto& entry : drives_) cwd_[entry.first] = {};
}

bool DosPaths::has_drive(char letter) const { return drives_.count(upper_char(letter)) != 0; }

DosPaths::Parsed DosPaths::parse(std::string_view dos) const {
  Parsed p;
  p.drive = current_drive_;
  if (dos.size() >= 2 && dos[1] == ':' && ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'))) {
    p.drive = upper_char(dos[0]);
    dos.remove_prefix(2);
  }
  if (dos.empty() || !is_separator(dos[0])) {
    auto it = cwd_.find(p.drive);
    if (it != cwd_.end()) p.parts = it->second;
  }
  size_t i = 0;
  while (i <= dos.size()) {
    size_t j = i;
    while (j < dos.size() && !is_separator(dos[j])) ++j;
    std::string_view part = dos.substr(i, j - i);
    if (part == "..") {
      if (!p.parts.empty()) p.parts.pop_back();
    } else if (!part.empty() && part != ".") {
      p.parts.emplace_back(part);
    }
    i = j + 1;
  }
  return p;
}

std::optional<DosPaths::Located> DosPaths::locate(Parsed p) const {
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
          loc.kept = found.kept;
          break;
        case DirectoryListings::Found::Missing:
          // Just read: the absence is as the directory is now.
          loc.kept = false;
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
  loc.asked = std::move(p);
  return loc;
}

std::string DosPaths::dos_form(const Parsed& p) const {
  std::string s;
  s += p.drive;
  s += ":\\";
  for (size_t i = 0; i < p.parts.size(); ++i) {
    if (i) s += '\\';
    s += upper_name(p.parts[i]);
  }
  return s;
}

int DosPaths::missing_code(const Located& loc) const {
  if (loc.missing_in_read_directory) return dos_error::kFileNotFound;
  return is_directory(parent_of(loc.path)) ? dos_error::kFileNotFound : dos_error::kPathNotFound;
}

DosStatus DosPaths::stat_fresh(Located& loc, struct stat& st) const {
  if (probe_fresh(loc, stat_into(st))) return {};
  // A name that cannot be looked at (permission denied, an I/O error) is
  // not a missing one.
  return lookup_failure(errno, missing_code(loc));
}

std::optional<std::string> DosPaths::system_path(std::string_view dos) const {
  auto loc = locate(parse(dos));
  if (!loc) return std::nullopt;
  return loc->path;
}

std::optional<std::pair<char, std::vector<std::string>>> DosPaths::split_system_path(
    std::string_view system_path) const {
  std::string abs = normalize_system_path(system_path);
  std::optional<std::pair<char, std::string_view>> best;
  size_t best_len = 0;
  for (const auto& [letter, base] : drives_) {
    std::string_view rest;
    if (base == "/") {
      if (abs.empty() || abs[0] != '/') continue;
      rest = std::string_view(abs).substr(1);
    } else if (abs == base) {
      rest = {};
    } else if (abs.size() > base.size() && abs.compare(0, base.size(), base) == 0 && abs[base.size()] == '/') {
      rest = std::string_view(abs).substr(base.size() + 1);
    } else {
      continue;
    }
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

std::optional<std::string> DosPaths::dos_name(std::string_view system_path) const {
  auto split = split_system_path(system_path);
  if (!split) return std::nullopt;
  return dos_form(Parsed{split->first, split->second});
}

bool DosPaths::enter_system_dir(std::string_view dir) {
  auto split = split_system_path(dir);
  if (!split || !is_directory(normalize_system_path(dir))) return false;
  current_drive_ = split->first;
  cwd_[split->first] = std::move(split->second);
  return true;
}

DosStatus DosPaths::set_drive(char letter) {
  if (!has_drive(letter)) return failure(dos_error::kInvalidDrive, "Invalid drive");
  current_drive_ = upper_char(letter);
  return {};
}

DosStatus DosPaths::change_dir(std::string_view dos) {
  auto loc = locate(parse(dos));
  if (!loc) return kBadPath;
  struct stat st {};
  if (!probe_fresh(*loc, stat_into(st))) return lookup_failure(errno, dos_error::kPathNotFound);
  if (!S_ISDIR(st.st_mode)) return failure(dos_error::kPathNotFound, reason_of(ENOTDIR));
  cwd_[loc->asked.drive] = std::move(loc->parts);
  return {};
}

std::string DosPaths::current_dir(char drive) const {
  Parsed p;
  p.drive = upper_char(drive);
  auto it = cwd_.find(p.drive);
  if (it != cwd_.end()) p.parts = it->second;
  return dos_form(p);
}

std::optional<DosPaths::Located> DosPaths::locate_file(std::string_view dos, DosStatus& refused) const {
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

std::optional<DosPaths::Located> DosPaths::locate_new_file(std::string_view dos, DosStatus& refused) const {
  Parsed p = parse(dos);
  if (has_wildcard(p.parts) || p.parts.empty()) {
    refused = p.parts.empty() ? failure(dos_error::kAccessDenied, reason_of(EISDIR)) : kBadPath;
    return std::nullopt;
  }
  Parsed dir{p.drive, {p.parts.begin(), p.parts.end() - 1}};
  auto loc = locate(std::move(dir));
  if (!loc) {
    refused = kBadPath;
    return std::nullopt;
  }
  loc->path = join_system_path(loc->path, p.parts.back());
  loc->parts.push_back(p.parts.back());
  loc->kept = false;
  loc->missing_in_read_directory = false;
  loc->asked = std::move(p);
  return loc;
}

DosStatus DosPaths::locate_move(std::string_view from, std::string_view to, std::optional<Located>& from_loc,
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

void DosPaths::note_added(const std::string& path) const { listings_.added(parent_of(path), last_name_of(path)); }
void DosPaths::note_removed(const std::string& path) const { listings_.removed(parent_of(path), last_name_of(path)); }

}  // namespace zolt
