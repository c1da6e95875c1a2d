// The names in system directories as last seen, so that the DOS view finds a
// name without regard to letter case without looking at every directory
// along its path on every call.
//
// A lookup of a name in a directory not yet read looks at that one name as
// written (one lstat) and keeps it when it is there; any other lookup
// there (a name only the letter case of a system name matches, or a missing
// one) reads the whole directory, whose listing is kept from then on. The
// DOS view reports its own creates, renames and deletes, so they show at
// once. Other nodes and programs change directories behind the listings'
// back, so:
// - a name that a whole kept listing lacks reads the directory again
//   before it counts as missing (someone may have made it since), unless
//   the directory is still as it was when it was read: the same
//   directory, its last change (mtime and ctime, in ns) the same, and that
//   change already older than the settle margin when the read began, so
//   that a change made after the read cannot share the old timestamp
//   however coarse the file system's clock is (the margin is well above
//   it). A whole search takes a kept listing on the same terms;
// - the view's own changes move the directory's timestamps too, so after
//   one a listing is read again before it vouches for a missing name;
// - a kept name whose entry has gone since is noticed by the caller when a
//   call through it fails; the caller then forgets the listings along the
//   path and looks again.
// A directory that cannot be read (missing, not a directory) keeps no
// listing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

class DirectoryListings {
 public:
  // Upper-cased name -> the system names that differ from it only in the
  // case of A-Z, in byte order.
  using Listing = std::map<std::string, std::vector<std::string>>;

  enum class Found { Entry, Missing, NotDirectory };
  struct Lookup {
    Found found = Found::Missing;
    std::string system_name;  // the entry's name on the system, for an Entry
    bool kept = false;        // the answer came from a listing read earlier
  };

  // The entry of the system directory `dir` that `name` reaches: the system
  // name exactly as written when there is one, else the first in byte
  // order of those that differ from it only in letter case (as far as the
  // directory was last seen).
  Lookup lookup(const std::string& dir, std::string_view name);
  // Reads the directory now and keeps its listing; nullptr (and nothing
  // kept) when it cannot be read.
  const Listing* read(const std::string& dir);

  // The DOS view's own changes: an entry made in `dir`, an entry gone. A
  // directory without a kept listing is left to be read when needed.
  void added(const std::string& dir, std::string_view system_name);
  void removed(const std::string& dir, std::string_view system_name);
  // Forgets the listing of `dir`.
  void forget(const std::string& dir);
  // Forgets the listing of `dir` and of every directory below it.
  void forget_tree(const std::string& dir);

  // A whole listing of `dir` as the directory is now: the kept one while
  // the directory is unchanged since it was read (see the top), else read
  // now; nullptr when it cannot be read.
  const Listing* current(const std::string& dir);
  // The kept whole listing of `dir` however old, else read now.
  const Listing* kept(const std::string& dir);

  // How old a directory's last change must be, when it is read, for its
  // listing to vouch for it later without reading it again (the default
  // is well above any file system's timestamp granularity).
  void set_settle_ms(int64_t ms) { settle_ns_ = ms * 1000000; }

  // Whole directory reads made so far.
  int64_t reads() const { return reads_; }

  // Of system names that differ only in letter case, the one a lookup of
  // `wanted` reaches.
  static const std::string& chosen(const std::vector<std::string>& names, std::string_view wanted);

 private:
  // What the system keeps of a directory's identity and last change.
  struct Stamp {
    int64_t changed_ns = 0;
    int64_t status_changed_ns = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Kept {
    Listing names;
    bool whole = false;  // read in full, not only single names looked at
    // Set for a whole listing whose directory had settled when it was
    // read and that has not changed through this view since.
    bool vouched = false;
    Stamp stamp;
  };
  // True while `kept` vouches for its directory as it is now.
  static bool still_current(const std::string& dir, const Kept& kept);

  std::map<std::string, Kept> listings_;
  int64_t reads_ = 0;
  int64_t settle_ns_ = int64_t{2000} * 1000000;
};

}  // namespace zolt
