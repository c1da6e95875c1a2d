#include "util/file_journal.h"

#include <cstdint>

#include "platform/byte_hash.h"
#include "platform/dos/dos_view.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"
#include "util/local_console.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"

namespace zolt {

namespace {

constexpr std::string_view kMagic = "ZOLT file journal 1";
constexpr std::string_view kEnd = "end ";
constexpr std::string_view kAbsent = "-";

std::string hex(uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 0xF];
  return s;
}

std::optional<std::string> contents(const std::string& name) {
  if (!file_exists(name)) return std::nullopt;
  std::vector<uint8_t> bytes = read_raw_file(name);
  return std::string(bytes.begin(), bytes.end());
}

std::string state_of(const std::optional<std::string>& bytes) {
  return bytes ? hex(fnv1a_64(*bytes)) : std::string(kAbsent);
}

struct Entry {
  std::string name;
  std::string before;                // state_of what the file held when the journal was written
  std::string after;                 // state_of what it is to hold
  std::optional<std::string> bytes;  // the new bytes, when the journal records them
};

// name LF before LF after LF (length | "-") LF bytes LF
std::string encode(const std::vector<Entry>& entries) {
  std::string s = std::string(kMagic) + "\n" + std::to_string(entries.size()) + "\n";
  for (const Entry& e : entries) {
    s += e.name + "\n" + e.before + "\n" + e.after + "\n";
    s += (e.bytes ? std::to_string(e.bytes->size()) : std::string(kAbsent)) + "\n";
    if (e.bytes) s += *e.bytes;
    s += "\n";
  }
  return s + std::string(kEnd) + hex(fnv1a_64(s)) + "\n";
}

// Reads a field up to the next LF.
bool field(std::string_view& rest, std::string& out) {
  size_t lf = rest.find('\n');
  if (lf == std::string_view::npos) return false;
  out = std::string(rest.substr(0, lf));
  rest.remove_prefix(lf + 1);
  return true;
}

bool number(const std::string& text, size_t& out) {
  if (text.empty() || text.size() > 12) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

// The entries of a journal that is whole; nullopt for anything else.
std::optional<std::vector<Entry>> decode(std::string_view text) {
  size_t end = text.rfind(kEnd);
  if (end == std::string_view::npos ||
      text.substr(end) != std::string(kEnd) + hex(fnv1a_64(text.substr(0, end))) + "\n")
    return std::nullopt;
  std::string_view rest = text.substr(0, end);
  std::string line;
  size_t count = 0;
  if (!field(rest, line) || line != kMagic || !field(rest, line) || !number(line, count) || count == 0)
    return std::nullopt;
  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i) {
    Entry e;
    std::string length;
    if (!field(rest, e.name) || !field(rest, e.before) || !field(rest, e.after) || !field(rest, length))
      return std::nullopt;
    if (length != kAbsent) {
      size_t n = 0;
      if (!number(length, n) || rest.size() < n) return std::nullopt;
      e.bytes = std::string(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    if (rest.empty() || rest.front() != '\n') return std::nullopt;
    rest.remove_prefix(1);
    entries.push_back(std::move(e));
  }
  if (!rest.empty()) return std::nullopt;
  return entries;
}

// Gives the file its bytes (or removes it). The flush of the directory
// after a rename comes back, not ended on: the rename stands either way.
DosStatus put(const std::string& name, const std::optional<std::string>& bytes) {
  if (bytes) return replace_file_then_flush(name, *bytes);
  delete_file(name);
  return {};
}

[[noreturn]] void flush_failed(const std::string& name, const DosStatus& s) {
  DosView& fs = util_files();
  local_stdout_line(fs.full_path(name) + " was replaced; its directory could not be flushed to the disk.");
  runtime_error_exit(s.code, "flush the directory of", fs.full_path(name), s.reason);
}

// A later file of an interrupted change, from the journal's bytes.
void finish(const Entry& e, JournalReport& report) {
  const std::string state = state_of(contents(e.name));
  if (state == e.after) return;  // done already
  if (state != e.before) {
    report.changed.push_back(e.name);  // not ours to change any more
    return;
  }
  if (!e.bytes && e.after != kAbsent) return;
  report.finished.push_back(e.name);
  DosStatus flushed = put(e.name, e.bytes);
  // The journal stays: the next start finds this file done.
  if (!flushed.ok()) flush_failed(e.name, flushed);
}

// Puts the first `done` files back as they were, the last changed first,
// and drops the journal. Should that fail as well (a rename made, its flush
// failed, or no rename at all), it stops there and the journal stays: the
// next start then finishes the change instead, or finds it never began.
void roll_back(const std::string& journal, const std::vector<FileChange>& changes,
               const std::vector<std::optional<std::string>>& old, size_t done) noexcept {
  try {
    while (done > 0) {
      --done;
      if (!put(changes[done].name, old[done]).ok()) return;
    }
    delete_file(journal);
  } catch (...) {
  }
}

}  // namespace

void change_files_together(std::string_view journal_name, const std::vector<FileChange>& changes) {
  if (changes.empty()) return;
  const std::string journal(journal_name);
  std::vector<std::optional<std::string>> old;
  std::vector<Entry> entries;
  for (size_t i = 0; i < changes.size(); ++i) {
    old.push_back(changes[i].now ? changes[i].now : contents(changes[i].name));
    Entry e{changes[i].name, state_of(old.back()), state_of(changes[i].bytes), std::nullopt};
    if (i > 0) e.bytes = changes[i].bytes;
    entries.push_back(std::move(e));
  }
  // A journal in place whose directory could not be flushed: nothing has
  // changed yet, and the next start drops the journal.
  if (DosStatus flushed = put(journal, encode(entries)); !flushed.ok()) flush_failed(journal, flushed);
  size_t done = 0;
  DosStatus flushed;
  try {
    // A file counts as changed from its rename on, whatever follows.
    for (; done < changes.size() && flushed.ok(); ++done) flushed = put(changes[done].name, changes[done].bytes);
  } catch (...) {
    roll_back(journal, changes, old, done);
    throw;
  }
  // A rename whose directory flush failed is made: the run ends with the
  // journal in place, and the next start finishes (or finds finished) the
  // files after it.
  if (!flushed.ok()) flush_failed(changes[done - 1].name, flushed);
  delete_file(journal);
}

JournalReport finish_file_changes(std::string_view journal_name) {
  const std::string journal(journal_name);
  JournalReport report;
  std::optional<std::string> text = contents(journal);
  if (!text) return report;
  std::optional<std::vector<Entry>> entries = decode(*text);
  if (!entries) {
    // Not whole: nothing in it can be trusted. The changes are idempotent,
    // so what it was about is worked out again from the files.
    report.found = JournalReport::Found::Damaged;
    delete_file(journal);
    return report;
  }
  report.found = JournalReport::Found::Whole;
  const Entry& first = entries->front();
  const std::string first_state = state_of(contents(first.name));
  if (first_state == first.after) {
    report.committed = true;
    for (size_t i = 1; i < entries->size(); ++i) finish((*entries)[i], report);
  } else if (first_state != first.before) {
    // Changed by someone else since: whether the change was made cannot be
    // told, so it is not finished.
    report.changed.push_back(first.name);
  }
  delete_file(journal);
  return report;
}

std::vector<std::string> journal_report_lines(std::string_view journal_name, const JournalReport& report) {
  DosView& fs = util_files();
  const std::string journal = fs.full_path(journal_name);
  std::vector<std::string> lines;
  if (report.found == JournalReport::Found::Nothing) return lines;
  if (report.found == JournalReport::Found::Damaged) {
    lines.push_back(journal + " was damaged (it fails its check) and was removed; nothing in it was used.");
    return lines;
  }
  if (!report.committed && report.changed.empty()) {
    lines.push_back(journal + ": a change cut short before it began was dropped.");
  } else if (report.committed) {
    std::string done;
    for (const std::string& name : report.finished) done += (done.empty() ? "" : ", ") + fs.full_path(name);
    lines.push_back(journal + ": a change cut short was finished" +
                    (done.empty() ? " (nothing was left to do)." : ": " + done + "."));
  }
  for (const std::string& name : report.changed)
    lines.push_back(journal + ": " + fs.full_path(name) +
                    " changed since the journal was written and was left as it is.");
  return lines;
}

}  // namespace zolt
