// Changes to several files that must happen together, exactly once,
// wherever a kill lands (moving LORD's IGM entries into the hub's list and
// back).
//
// The design is a small journal that names the step. Before any file of
// the group changes, a journal file is put in place whole (replace_file):
// for each file its DOS name, a hash of what it holds now and a hash of
// what it is to hold, and, for every file but the first, the complete new
// bytes (or that the file is to go). The journal ends in a hash of
// everything before it, so it counts only when this program wrote it
// whole. Then the first file is replaced whole, then the others, and the
// journal is removed last.
//
// The first file's replacement is the commit point. A kill before it
// changed nothing: the next start finds the first file as it was and
// drops the journal. A kill after it leaves a journal whose first file
// holds its new bytes: the next start, before it looks at any of the files,
// finishes the others from the journal's bytes. A file already holding its
// new bytes is left as it is, and one that holds neither its old nor its
// new bytes (changed by someone else since) is left alone, so finishing
// twice does nothing twice. No file is appended to. A failure (a full disk)
// puts the files already changed back as they were and drops the journal.
// A rename that was made stands: when the flush of its directory fails,
// the run ends with its run-time error and the journal in place, which the
// next start completes.
//
// The caller holds the locks that guard every file of the group, around
// both the change and finish_file_changes, and passes the same journal name
// for every group that touches the same files. The first file should be the
// one with the most bytes, so the journal stays small.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

struct FileChange {
  std::string name;                  // DOS name
  std::optional<std::string> bytes;  // the new contents; nullopt removes the file
  // What the file holds now, when the caller has just read it under the
  // group's locks (it is then not read again); nullopt: the journal reads
  // it, or finds it missing.
  std::optional<std::string> now = std::nullopt;
};

// Makes every change, recorded first in the journal `journal`.
void change_files_together(std::string_view journal, const std::vector<FileChange>& changes);

// What finish_file_changes found and did, for the log.
struct JournalReport {
  enum class Found { Nothing, Whole, Damaged };
  Found found = Found::Nothing;
  bool committed = false;             // the first file held its new bytes: the change was finished
  std::vector<std::string> finished;  // later files given their new bytes now
  std::vector<std::string> changed;   // files holding neither their old nor their new bytes, left alone
};

// Finishes (or drops, when its first file never changed) the changes of a
// whole journal left by an interrupted run and removes it; a missing
// journal does nothing. A journal that fails its check (damaged, or not
// written whole by this program) is removed unused. A file changed by
// someone else since the journal was written (neither its old nor its new
// bytes) is left as it is; when that is the first file, whether the change
// was made cannot be told and nothing is finished. Changes whose files can
// be worked out again (the IGM list moves, which never add an entry twice)
// are then simply made again by their caller.
JournalReport finish_file_changes(std::string_view journal);

// Lines for the log saying what finish_file_changes found and did; none
// when there was no journal.
std::vector<std::string> journal_report_lines(std::string_view journal, const JournalReport& report);

}  // namespace zolt
