#include "registry/igm_list.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "door/control_output.h"
#include "door/control_text.h"
#include "door/output_wait.h"
#include "platform/dos/dos_view.h"
#include "registry/igm_entries.h"
#include "registry/list_count.h"
#include "registry/list_journal.h"
#include "registry/registry_layer.h"
#include "registry/working_files.h"
#include "util/file_helpers.h"
#include "util/file_journal.h"
#include "util/file_lock.h"
#include "util/number_helpers.h"
#include "util/shared_utilities.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

constexpr std::string_view kProductWord = "ZOLT";
constexpr uint8_t kCtrlZ = 0x1A;
constexpr int64_t kCtrlZWindow = 128;  // how far from its end append_line looks for a Ctrl-Z
constexpr int kMajorErrorPauseMs = 1500;
// How old the hub's list's last change must be before its count is kept:
// well above the system's timestamp granularity.
constexpr int64_t kCountSettleMs = 2000;

enum class LineKind { Skipped, Command, Title };

LineKind line_kind(std::string_view line) {
  if (line.empty() || line.front() == ';') return LineKind::Skipped;
  return line.front() == '`' ? LineKind::Title : LineKind::Command;
}

// LORD's list split at the kept lines.
struct HostListSplit {
  std::vector<std::string> kept;    // the non-empty kept lines, cut to 80
  std::string kept_text;            // the same as file bytes: LORD's new list
  std::vector<std::string> moving;  // later lines that belong in the hub's list
  bool surplus = false;             // the list has lines beyond the kept ones
};

HostListSplit split_host_list(std::string_view bytes, int keep_lines) {
  HostListSplit split;
  std::vector<std::string> lines = text_lines(bytes);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (i < static_cast<size_t>(keep_lines)) {
      if (line.empty()) continue;
      split.kept.push_back(cut_text(line, kIgmTextLimit));
      split.kept_text += split.kept.back() + "\r\n";
      continue;
    }
    split.surplus = true;
    // The hub's own entry carries the product word in its command and its
    // title; a copy of it below the kept lines is dropped, not moved.
    if (line_kind(line) != LineKind::Skipped && line.find(kProductWord) == std::string::npos)
      split.moving.push_back(line);
  }
  return split;
}

std::string file_text(std::string_view name) {
  std::vector<uint8_t> bytes = read_raw_file(name);
  return std::string(bytes.begin(), bytes.end());
}

// The work of state 15 while LORD's list is locked. The move spans two
// files: the hub's list gains the surplus entries and LORD's list loses
// them. Both new files are recorded in one journal before either changes
// (change_files_together), so a kill at any point leaves either nothing
// done or a journal that the next start finishes under the same locks
// before it reads LORD's list again; the entries are never moved twice and
// never lost. A stray 3RDPARTY.TMP or temporary of unknown origin plays no
// part. Gives the hub's list's new bytes after a move.
std::optional<std::string> rebalance_locked(const WorkingFiles& w, int keep_lines) {
  // The hub's list changes only under LORD's list's lock as well, so a
  // missing hub list needs no lock of its own to be made.
  std::unique_ptr<FileLock> hub_lock;
  if (file_exists(w.journal)) {
    hub_lock = std::make_unique<FileLock>(w.hub_list, FileLock::IfPresent);
    finish_list_changes(w.journal);
  }
  // Each list is read once: the journal is handed the bytes read here.
  std::string host_text = file_text(w.host_list);
  HostListSplit split = split_host_list(host_text, keep_lines);
  if (!split.surplus) return std::nullopt;
  if (!hub_lock) hub_lock = std::make_unique<FileLock>(w.hub_list, FileLock::IfPresent);
  std::optional<std::string> hub_text;
  if (file_exists(w.hub_list)) hub_text = file_text(w.hub_list);
  // An entry the hub's list holds already is not added again: a move
  // worked out again after part of it was made (a journal that could not
  // be used) never doubles an entry.
  std::set<IgmEntryKey> keys = igm_entry_keys(text_lines(hub_text.value_or(std::string())));
  std::string moved =
      list_text_with_lines(hub_text.value_or(std::string()), lines_of_missing_entries(keys, split.moving));
  std::vector<FileChange> changes;
  if (moved != hub_text) changes.push_back(FileChange{w.hub_list, moved, std::move(hub_text)});
  changes.push_back(FileChange{w.host_list, split.kept_text, std::move(host_text)});
  change_files_together(w.journal, changes);
  return moved;
}

// Whether state 15 has work under the exclusive lock: a journal left by an
// interrupted change, or lines below the kept ones in LORD's list. Looked
// at under LORD's list's lock (a shared one will do).
bool move_needed(const WorkingFiles& w, int keep_lines) {
  return file_exists(w.journal) || split_host_list(file_text(w.host_list), keep_lines).surplus;
}

// Counts the hub's list: the bytes a move just gave it, else the file,
// read in blocks and not kept.
void count_hub_list(const WorkingFiles& w, const std::optional<std::string>& moved) {
  ListCount count;
  if (moved)
    count = count_list_text(*moved);
  else if (file_exists(w.hub_list))
    count = count_list_file_kept(w.hub_list, w.hub_list_count, kCountSettleMs);
  igm_list().zlt_lines = count.lines;
  igm_list().zlt_entry_lines = count.entry_lines;
}

// One line of a page: a command or a title into slot `s`; false once the
// ninth title has filled the page.
bool take_page_line(IgmList& g, int& s, const std::string& line) {
  ++g.page_start;
  switch (line_kind(line)) {
    case LineKind::Skipped:
      break;
    case LineKind::Title:
      g.igm_slots[static_cast<size_t>(s - 1)].title = cut_text(line, kIgmTextLimit);
      ++s;
      ++g.page_entry_lines;
      break;
    case LineKind::Command:
      // A second command before the title replaces the first.
      g.igm_slots[static_cast<size_t>(s - 1)].command = cut_text(line, kIgmTextLimit);
      ++g.page_entry_lines;
      break;
  }
  return s <= kIgmSlotCount;
}

using LineTaker = std::function<bool(const std::string&)>;

// Fills the slots with the page that follows the earlier pages (the first
// again after the last), from `read`, which hands the list's lines from
// its top to a taker until that returns false. The lines of earlier pages
// are passed over as they come; nothing after the page's last title is
// read.
void read_page(IgmList& g, const std::function<void(const LineTaker&)>& read) {
  if (g.page_start >= g.zlt_lines || g.page_entry_lines >= g.zlt_entry_lines) {
    g.page_start = 0;
    g.page_entry_lines = 0;
  }
  for (IgmSlot& slot : g.igm_slots) slot = IgmSlot{};
  const int32_t skip = g.page_start;
  int32_t passed = 0;
  int s = 1;
  read([&](const std::string& line) {
    if (passed >= skip) return take_page_line(g, s, line);
    ++passed;
    return true;
  });
  g.slots_shown = static_cast<uint16_t>(s - 1);
  if (g.page_entry_lines < g.zlt_entry_lines || g.zlt_entry_lines > 2 * kIgmSlotCount) g.more_places = true;
}

// State 15's count of the hub's list and its first page, from the bytes a
// move just gave it, else from the file; without a list nothing is read
// and the first showing finds none either.
void count_and_read_first_page(const WorkingFiles& w, const std::optional<std::string>& moved) {
  const std::string& hub_list = w.hub_list;
  IgmList& g = igm_list();
  count_hub_list(w, moved);
  if (moved) {
    read_page(g, [&](const LineTaker& take) { text_lines_while(*moved, take); });
  } else if (file_exists(hub_list)) {
    read_page(g, [&](const LineTaker& take) { read_lines_while(hub_list, take); });
  } else {
    return;
  }
  g.page_ready = true;
}

}  // namespace

IgmList& igm_list() { return registry_layer().list; }

std::string list_text_with_lines(std::string text, const std::vector<std::string>& lines) {
  size_t tail = text.size() > static_cast<size_t>(kCtrlZWindow) ? text.size() - static_cast<size_t>(kCtrlZWindow) : 0;
  size_t ctrl_z = text.find(static_cast<char>(kCtrlZ), tail);
  if (ctrl_z != std::string::npos) text.resize(ctrl_z);
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += "\r\n";
  for (const std::string& line : lines) text += cut_text(line) + "\r\n";
  return text;
}

void reset_igm_list() { igm_list() = IgmList{}; }

uint16_t rebalance_igm_list(int keep_entries, uint16_t next_state) {
  const WorkingFiles& w = working_files();
  int keep_lines = 2 * limit_to_range(keep_entries, 1, kMaxKeepEntries);
  std::optional<std::string> moved;
  bool move = false;
  {
    // LORD's list is looked at only under its lock; a missing list takes no
    // lock and gives the error screen. Most starts find nothing to move:
    // they look under a shared lock, which the other nodes' looks need not
    // wait for.
    FileLock look(w.host_list, FileLock::IfPresent, FileLock::Shared);
    if (!look.held()) return show_major_error();
    move = move_needed(w, keep_lines);
  }
  if (move) {
    // A move (or a journal to finish) takes the lock exclusively and looks
    // again under it: another node may have moved the lines in between.
    FileLock host_lock(w.host_list, FileLock::IfPresent);
    if (!host_lock.held()) return show_major_error();
    moved = rebalance_locked(w, keep_lines);
  }
  count_and_read_first_page(w, moved);
  return next_state;
}

void next_igm_page() {
  IgmList& g = igm_list();
  if (g.page_ready) {
    g.page_ready = false;  // state 15 read this page with the count
    return;
  }
  const std::string& hub_list = working_files().hub_list;
  if (!file_exists(hub_list)) return;
  read_page(g, [&](const LineTaker& take) { read_lines_while(hub_list, take); });
}

uint16_t show_major_error() {
  clear_screen();
  door_write_line("^PC0FMajor Error"_ctl);
  door_write_line("Please notify the sysop of this board");
  door_write_line("There is NO 3RDPARTY.DAT file as is needed for the proper");
  door_write_line("operation of LORD IGMs and ZOLT!");
  pause_with_output_sent(kMajorErrorPauseMs);
  return 0;
}

}  // namespace zolt
