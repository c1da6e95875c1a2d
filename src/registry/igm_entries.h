// The entries of an IGM list, as the hub pages them: a title line ends an
// entry, and the entry's command is the last command line before it. Two
// entries are the same when their commands and titles are (their first 80
// characters, the part the hub uses). The moves between LORD's list and
// the hub's list, install and uninstall add an entry to a list only when
// the list lacks it, so a move that runs again, or is worked out again
// from lists that one part of it already changed, never doubles an entry.
#pragma once

#include <compare>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

struct IgmEntryKey {
  std::string command;  // empty when no command line came before the title
  std::string title;    // empty for command lines at the end with no title after them
  auto operator<=>(const IgmEntryKey&) const = default;
};

// An entry with the lines that make it: the lines from just after the
// previous title up to and including its own title (comments and empty
// lines among them included). Lines after the last title form a last group
// with an empty title.
struct IgmEntryLines {
  IgmEntryKey key;
  std::vector<std::string> lines;
};

std::vector<IgmEntryLines> igm_entries(const std::vector<std::string>& lines);
std::set<IgmEntryKey> igm_entry_keys(const std::vector<std::string>& lines);

// The lines of the entries of `adding` that `keys` lacks, in order, each
// entry once (with the comments among its lines); `keys` gains them.
// Comments after the last entry are no entry and are not taken.
std::vector<std::string> lines_of_missing_entries(std::set<IgmEntryKey>& keys, const std::vector<std::string>& adding);

// True for a line of the hub's own entry in any of its forms (ZOLT.BAT or
// zolt.sh, a DOS or a Linux path, any letter case): it holds "ZOLT" in any
// letter case.
bool names_the_hub(std::string_view line);

// `lines` without the command and title lines of the hub's own entries
// (an entry whose command or title names the hub); comments and empty
// lines all stay.
std::vector<std::string> lines_without_the_hub(const std::vector<std::string>& lines);
// The lines of the hub's own entries in `lines`.
std::vector<std::string> lines_of_the_hub(const std::vector<std::string>& lines);

}  // namespace zolt
