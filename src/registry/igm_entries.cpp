/*
 * Groups the lines of an IGM list into entries and compares, merges or filters lists on that
 * grouping. The key and filter functions all walk the result of igm_entries, so they agree on
 * where an entry ends. Lines come in and new lines go out; the one argument changed is the key set
 * of lines_of_missing_entries.
 */
#include "registry/igm_entries.h"

#include "registry/igm_list.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

bool is_skipped(std::string_view line) { return line.empty() || line.front() == ';'; }
bool is_title(std::string_view line) { return !line.empty() && line.front() == '`'; }

bool entry_names_the_hub(const IgmEntryLines& e) { return names_the_hub(e.key.command) || names_the_hub(e.key.title); }

}  // namespace

std::vector<IgmEntryLines> igm_entries(const std::vector<std::string>& lines) {
  std::vector<IgmEntryLines> entries;
  IgmEntryLines current;
  for (const std::string& line : lines) {
    current.lines.push_back(line);
    if (is_skipped(line)) continue;
    if (is_title(line)) {
      // Only the key is cut; the stored line keeps its full length, so titles differing after
      // character 80 count as equal.
      current.key.title = cut_text(line, kIgmTextLimit);
      entries.push_back(std::move(current));
      // A fresh group keeps this entry's command from carrying over to a title that has none.
      current = IgmEntryLines{};
    } else {
      // A later command before the title replaces an earlier one.
      current.key.command = cut_text(line, kIgmTextLimit);
    }
  }
  // Trailing comments form a group too, with an empty key, so no input line is lost.
  if (!current.lines.empty()) entries.push_back(std::move(current));
  return entries;
}

std::set<IgmEntryKey> igm_entry_keys(const std::vector<std::string>& lines) {
  std::set<IgmEntryKey> keys;
  for (IgmEntryLines& e : igm_entries(lines)) keys.insert(std::move(e.key));
  return keys;
}

std::vector<std::string> lines_of_missing_entries(std::set<IgmEntryKey>& keys, const std::vector<std::string>& adding) {
  std::vector<std::string> out;
  for (IgmEntryLines& e : igm_entries(adding)) {
    // Comments with no entry after them are left where they are.
    if (e.key.command.empty() && e.key.title.empty()) continue;
    // The insert both tests and records, so a repeat within `adding` is dropped as well, along
    // with its comments.
    if (!keys.insert(e.key).second) continue;
    out.insert(out.end(), e.lines.begin(), e.lines.end());
  }
  return out;
}

bool names_the_hub(std::string_view line) { return upper_text(line).find("ZOLT") != std::string::npos; }

std::vector<std::string> lines_without_the_hub(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const IgmEntryLines& e : igm_entries(lines)) {
    // Judged per entry: a command "START.BAT" goes too when its title holds "ZOLT".
    const bool hub = entry_names_the_hub(e);
    for (const std::string& line : e.lines)
      if (!hub || is_skipped(line)) out.push_back(line);
  }
  return out;
}

// Complements lines_without_the_hub: each input line comes out of exactly one of the two.
std::vector<std::string> lines_of_the_hub(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const IgmEntryLines& e : igm_entries(lines))
    if (entry_names_the_hub(e))
      for (const std::string& line : e.lines)
        if (!is_skipped(line)) out.push_back(line);
  return out;
}

}  // namespace zolt
