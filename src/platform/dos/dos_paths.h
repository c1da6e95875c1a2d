// DOS name resolution, in one place: a DOS path through the drive map, the
// current directories and the kept directory listings to the system path
// it reaches, and a system path back to its DOS name. The DOS view asks
// here for every name it opens, changes or searches, and tells the
// listings of its own changes through here.
#pragma once

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos_codes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_view_listings.h"
#include "platform/dos/system_files.h"

namespace zolt {

class DosPaths {
 public:
  struct Parsed {
    char drive = 'C';
    std::vector<std::string> parts;  // as written, resolved
  };
  struct Located {
    std::string path;                // system path
    std::vector<std::string> parts;  // system names where found, else as written
    Parsed asked;                    // the name looked up
    // The last entry found came from a listing kept from earlier, which
    // may no longer hold.
    bool kept = false;
    // The last component is missing from its directory, read just now.
    bool missing_in_read_directory = false;
  };

  // Drive letters (A-Z, either case) to system directories; see DosView.
  explicit DosPaths(const DriveMap& drives);

  const DriveMap& drives() const { return drives_; }
  bool has_drive(char letter) const;
  char current_drive() const { return current_drive_; }
  DosStatus set_drive(char letter);
  DosStatus change_dir(std::string_view dos);
  std::string current_dir(char drive) const;
  // Each drive's current directory, as system names.
  const std::map<char, std::vector<std::string>>& current_dirs() const { return cwd_; }
  bool enter_system_dir(std::string_view dir);

  std::string full_path(std::string_view dos) const { return dos_form(parse(dos)); }
  std::optional<std::string> system_path(std::string_view dos) const;
  std::optional<std::string> dos_name(std::string_view system_path) const;

  Parsed parse(std::string_view dos) const;
  std::optional<Located> locate(Parsed p) const;
  // Runs `probe` (a system call on the system path, true on success, errno set
  // on failure). When it fails because the entry is not there and the name
  // came from kept listings, forgets the listings along the path, looks the
  // name up again and runs `probe` once more.
  template <typename Probe>
  bool probe_fresh(Located& loc, Probe probe) const;
  // probe_fresh with stat: the entry's status into `st`, or the failure a
  // missing entry gives (file or path not found, by where the name failed).
  DosStatus stat_fresh(Located& loc, struct stat& st) const;
  // The one file a name stands for (no wildcard, a mapped drive, not a
  // drive's root); otherwise nothing, with why in `refused`.
  std::optional<Located> locate_file(std::string_view dos, DosStatus& refused) const;
  // locate_file for a name that is to be made new: the directories along
  // the path are looked up, the last component is taken as written (its
  // directory is not read to look for it).
  std::optional<Located> locate_new_file(std::string_view dos, DosStatus& refused) const;
  // The system names of a rename's two names: both files on one drive, the
  // first existing.
  DosStatus locate_move(std::string_view from, std::string_view to, std::optional<Located>& from_loc,
                        std::optional<Located>& to_loc) const;
  std::string dos_form(const Parsed& p) const;
  // For a name not there: 2 when its parent directory exists, else 3.
  int missing_code(const Located& loc) const;

  // The view's own changes, told to the kept listings.
  void note_added(const std::string& path) const;
  void note_removed(const std::string& path) const;
  // Forgets the listings of `path` and of every directory below it.
  void forget_tree(const std::string& path) const { listings_.forget_tree(path); }
  // The directory's listing as it is now (kept, or read now and kept);
  // nullptr when it cannot be read.
  const DirectoryListings::Listing* current_listing(const std::string& dir) const { return listings_.current(dir); }
  // Its kept whole listing however old, else read now.
  const DirectoryListings::Listing* kept_listing(const std::string& dir) const { return listings_.kept(dir); }
  void set_listing_settle_ms(int64_t ms) { listings_.set_settle_ms(ms); }
  // The record of one system directory across runs (DirectoryListings).
  void keep_record(const std::string& dir, const std::string& file) const { listings_.keep_record(dir, file); }
  void use_record(const std::string& file) const { listings_.use_record(file); }
  // True when lookup_kept answers in `dir` without reading it.
  bool answers_without_read(const std::string& dir) const { return listings_.answers_without_read(dir); }
  // A lookup that takes the directory's record however old
  // (DirectoryListings::lookup_kept).
  DirectoryListings::Lookup lookup_kept(const std::string& dir, std::string_view name) const {
    return listings_.lookup_kept(dir, name);
  }
  // The names of `dir` known without reading it; nullptr when none are.
  const DirectoryListings::Listing* known_listing(const std::string& dir) const { return listings_.known(dir); }
  // System directory reads made so far (name lookups and searches).
  int64_t directory_reads() const { return listings_.reads(); }

 private:
  // The drive holding a system path and the components below its directory.
  std::optional<std::pair<char, std::vector<std::string>>> split_system_path(std::string_view system_path) const;

  DriveMap drives_;
  std::map<char, std::vector<std::string>> cwd_;
  char current_drive_ = 'C';
  mutable DirectoryListings listings_;
};

template <typename Probe>
bool DosPaths::probe_fresh(Located& loc, Probe probe) const {
  if (probe(loc.path)) return true;
  if ((errno != ENOENT && errno != ENOTDIR) || !loc.kept) return false;
  std::string dir = drives_.at(loc.asked.drive);
  listings_.forget(dir);
  for (size_t i = 0; i + 1 < loc.parts.size(); ++i) {
    dir = system_files::join_system_path(dir, loc.parts[i]);
    listings_.forget(dir);
  }
  loc = *locate(std::move(loc.asked));
  return probe(loc.path);
}

}  // namespace zolt
