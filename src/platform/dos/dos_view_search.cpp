// The DOS view's wildcard search of a directory.
#include "platform/dos/dos_view.h"

#include <sys/stat.h>

#include <map>

#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_results.h"
#include "platform/dos/system_files.h"

namespace zolt {

using namespace dos_results;
using namespace system_files;

namespace {

// A search pattern's directory and last component.
std::pair<std::string_view, std::string_view> split_pattern(std::string_view pattern) {
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  if (cut == std::string_view::npos) return {std::string_view{}, pattern};
  return {pattern.substr(0, cut + 1), pattern.substr(cut + 1)};
}

}  // namespace

DosResult<std::vector<std::string>> DosView::kept_names(std::string_view pattern) const {
  using Names = std::vector<std::string>;
  const auto [dir_part, name_part] = split_pattern(pattern);
  auto loc = paths_->locate(paths_->parse(dir_part));
  if (!loc) return fail_with<Names>(kBadPath);
  const DirectoryListings::Listing* listing = paths_->kept_listing(loc->path);
  if (!listing) return fail_with<Names>(failure(dos_error::kPathNotFound, reason_of(errno)));
  Names names;
  for (const auto& [key, system_names] : *listing)
    if (valid_short_name(key) && wildcard_match(name_part, key)) names.push_back(key);
  return success(std::move(names));
}

DosResult<std::vector<std::string>> DosView::known_names(std::string_view pattern) const {
  using Names = std::vector<std::string>;
  const auto [dir_part, name_part] = split_pattern(pattern);
  auto loc = paths_->locate(paths_->parse(dir_part));
  if (!loc) return fail_with<Names>(kBadPath);
  const DirectoryListings::Listing* listing = paths_->known_listing(loc->path);
  Names names;
  if (!listing) return success(std::move(names));
  for (const auto& [key, system_names] : *listing)
    if (valid_short_name(key) && wildcard_match(name_part, key)) names.push_back(key);
  return success(std::move(names));
}

DosResult<std::vector<DosDirEntry>> DosView::find(std::string_view pattern, uint8_t mask, bool kept_will_do) const {
  using Entries = std::vector<DosDirEntry>;
  const DosStatus no_more{dos_error::kNoMoreFiles, "No more files"};
  const auto [dir_part, name_part] = split_pattern(pattern);
  auto loc = paths_->locate(paths_->parse(dir_part));
  if (!loc) return fail_with<Entries>(kBadPath);
  struct stat dir_st {};
  if (!paths_->probe_fresh(*loc, stat_into(dir_st)))
    return fail_with<Entries>(lookup_failure(errno, dos_error::kPathNotFound));
  if (!S_ISDIR(dir_st.st_mode)) return fail_with<Entries>(failure(dos_error::kPathNotFound, reason_of(ENOTDIR)));
  if (name_part.empty() || mask == dos_attr::kVolumeLabel) return fail_with<Entries>(no_more);

  const uint8_t special = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory;
  // A search for one name where any kept listing will do, in a directory
  // of which a summary or a record is kept but no whole listing, is a
  // lookup of that name that takes them however old, without a read.
  if (kept_will_do && name_part.find_first_of("*?") == std::string_view::npos &&
      paths_->answers_without_read(loc->path)) {
    const std::string key = upper_name(name_part);
    const DirectoryListings::Lookup one = paths_->lookup_kept(loc->path, name_part);
    struct stat st {};
    if (!valid_short_name(key) || one.found != DirectoryListings::Found::Entry ||
        !stat_ok(join_system_path(loc->path, one.system_name), st))
      return fail_with<Entries>(no_more);
    const uint8_t attributes = attributes_of(st, one.system_name);
    if ((attributes & special & ~mask) != 0) return fail_with<Entries>(no_more);
    return success(Entries{DosDirEntry{key, one.system_name, attributes, static_cast<int64_t>(st.st_size)}});
  }

  // A search sees the directory as it is now: its kept listing while that
  // still vouches for it, else a read (which is kept); or, when the caller
  // says so, any kept whole listing.
  const DirectoryListings::Listing* listing =
      kept_will_do ? paths_->kept_listing(loc->path) : paths_->current_listing(loc->path);
  if (!listing) return fail_with<Entries>(system_failure(errno));
  // DOS name -> the system name a lookup of that DOS name reaches.
  std::map<std::string, std::string> names;
  for (const auto& [key, system_names] : *listing)
    if (valid_short_name(key)) names.emplace(key, DirectoryListings::chosen(system_names, key));

  Entries entries;
  for (const auto& [key, system_name] : names) {
    if (!wildcard_match(name_part, key)) continue;
    struct stat st {};
    if (!stat_ok(join_system_path(loc->path, system_name), st)) continue;  // a dangling link
    uint8_t attributes = attributes_of(st, system_name);
    if ((attributes & special & ~mask) != 0) continue;
    entries.push_back(DosDirEntry{key, system_name, attributes, static_cast<int64_t>(st.st_size)});
  }
  if (entries.empty()) return fail_with<Entries>(no_more);
  return success(std::move(entries));
}

}  // namespace zolt
