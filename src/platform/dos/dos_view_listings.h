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
//
// One directory may also have a record kept across runs (keep_record): a
// small file that holds, of a whole read made when the directory had
// settled (see above), its stamp and the names a look at a name's spellings
// cannot reach: those in mixed case (neither all upper nor all lower case)
// and every name beginning with "~". While the directory's stamp is still
// the record's, a lookup there that the name as written does not answer
// looks at its all-upper and all-lower spellings (one lstat each) and takes
// the record's names for the rest, so that a missing name, or one only a
// case twin reaches, is answered without reading the directory. Any other
// stamp, or a record that cannot be read whole, is no record: the
// directory is read as above, and the record written again from that read
// when the directory had settled. Other programs' changes move the stamp,
// so a record never hides a name made since. A caller for whom any kept
// listing will do (known, lookup_kept) takes the record however old.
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

  // Takes the record in the system file `record_file` (see the top) for
  // the directory it names, without writing one.
  void use_record(const std::string& record_file);
  // use_record, and keeps the record of system directory `dir` there from
  // now on (any other directory keeps none).
  void keep_record(const std::string& dir, const std::string& record_file);
  // The names of `dir` known without reading it, however old: its kept
  // whole listing, else its record (those in mixed case and those
  // beginning with "~") whatever the directory's stamp now; nullptr when
  // neither is there.
  const Listing* known(const std::string& dir);
  // True when lookup_kept answers in `dir` without a read: a summary of it
  // is kept (see Kept) or, without any whole listing, its record.
  bool answers_without_read(const std::string& dir);
  // A lookup for a caller that takes an answer however old, as from a
  // kept listing: the name as written and its all-upper and all-lower
  // spellings looked at now, the directory's other case twins from its
  // record whatever its stamp (they may have gone since; names made since
  // in mixed case are not seen). Without a record, lookup.
  Lookup lookup_kept(const std::string& dir, std::string_view name);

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
    // Of the recorded directory, read for a lookup: `names` keeps only the
    // names its record holds (a search reads it again in full).
    bool summary = false;
    // Set for a whole listing whose directory had settled when it was
    // read and that has not changed through this view since.
    bool vouched = false;
    Stamp stamp;
  };
  // True while `kept` vouches for its directory as it is now.
  static bool still_current(const std::string& dir, const Kept& kept);

  // The directory's record from across runs.
  struct Record {
    std::string file;
    std::string dir;       // the directory recorded from this run's reads
    bool loaded = false;   // the file was looked at in this run
    bool valid = false;    // what it holds is whole
    std::string held_dir;  // the directory that it is the record of
    Stamp stamp;
    Listing names;  // upper-cased name -> the mixed-case and "~" names
  };
  // The record of `dir` while it vouches for the directory as it is now.
  const Record* vouching_record(const std::string& dir);
  // The record of `dir` whatever the directory's stamp now.
  const Record* held_record(const std::string& dir);
  // Writes the record from `kept`, a whole read of the record's directory
  // made when it had settled.
  void write_record(const Kept& kept);
  // The answer of a lookup in `dir` of a name not there as written, from
  // its all-upper and all-lower spellings looked at now and the twins in
  // `recorded` (a record's names, or a summary's).
  Lookup lookup_by_names(const std::string& dir, std::string_view name, const Listing& recorded);
  // A lookup in `dir`, whose kept listing is a summary.
  Lookup lookup_in_summary(const std::string& dir, std::string_view name);
  // read, in full or (for the recorded directory) as a summary.
  const Listing* read(const std::string& dir, bool full);

  std::map<std::string, Kept> listings_;
  Record record_;
  int64_t reads_ = 0;
  int64_t settle_ns_ = int64_t{2000} * 1000000;
};

}  // namespace zolt
