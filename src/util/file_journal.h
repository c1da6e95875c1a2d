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

// Finishes (or drops, when its first file never changed) the changes of a
// whole journal left by an interrupted run and removes it; a missing
// journal does nothing. A file under the journal's name that this program
// did not write whole is left where it is and ignored. True when a journal
// was found whole.
bool finish_file_changes(std::string_view journal);

}  // namespace zolt
