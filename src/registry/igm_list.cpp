#include "registry/igm_list.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "door/control_output.h"
#include "door/control_text.h"
#include "platform/dos_view.h"
#include "registry/working_files.h"
#include "util/dos_file.h"
#include "util/file_helpers.h"
#include "util/file_lock.h"
#include "util/number_helpers.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

IgmList g_list;

constexpr std::string_view kProductWord = "ZOLT";
constexpr uint8_t kCtrlZ = 0x1A;
constexpr int64_t kCtrlZWindow = 128;  // how far from its end append_line looks for a Ctrl-Z
constexpr int kMajorErrorPauseMs = 1500;
constexpr uint16_t kNextState = 16;

enum class LineKind { Skipped, Command, Title };

LineKind line_kind(std::string_view line) {
  if (line.empty() || line.front() == ';') return LineKind::Skipped;
  return line.front() == '`' ? LineKind::Title : LineKind::Command;
}

DosView& fs() { return *util_host().fs; }

[[noreturn]] void fail(int code, std::string_view verb, std::string_view name, std::string_view reason) {
  runtime_error_exit(code, verb, fs().full_path(name), reason);
}

// LORD's list split at the kept lines.
struct HostListSplit {
  std::vector<std::string> kept;    // the non-empty kept lines, cut to 80
  std::string kept_text;            // the same as file bytes: LORD's new list
  std::vector<std::string> moving;  // later lines that belong in the hub's list
  bool surplus = false;             // the list has lines beyond the kept ones
};

HostListSplit split_host_list(std::string_view name, int keep_lines) {
  HostListSplit split;
  std::vector<std::string> lines = read_text_lines(name);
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

// Where append_line puts the next line of an existing file: over the first
// Ctrl-Z within the file's last 128 bytes, else at the end.
int64_t append_position(const std::string& bytes) {
  int64_t size = static_cast<int64_t>(bytes.size());
  size_t tail = static_cast<size_t>(std::max<int64_t>(0, size - kCtrlZWindow));
  size_t ctrl_z = bytes.find(static_cast<char>(kCtrlZ), tail);
  return ctrl_z == std::string::npos ? size : static_cast<int64_t>(ctrl_z);
}

void cut_file_at(std::string_view name, int64_t size) {
  DosFile f(name, DosFile::How::ReadWrite);
  f.seek(size);
  f.truncate();
  f.close();
}

// Appends the lines to the hub's list. When an append fails (a full disk
// ends the run), the list is put back as it was, so the next run's move of
// the same lines does not double the ones that got through.
void move_to_hub_list(const std::vector<std::string>& lines, std::string_view hub_list) {
  if (lines.empty()) return;
  bool existed = file_exists(hub_list);
  int64_t end = existed ? append_position(file_text(hub_list)) : 0;
  try {
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    append_lines(hub_list, views);
  } catch (...) {
    if (existed)
      cut_file_at(hub_list, end);
    else
      delete_file(hub_list);
    throw;
  }
}

// Writes LORD's new list as 3RDPARTY.TMP and reads it back.
void write_temp_list(const WorkingFiles& w, const HostListSplit& split) {
  write_text_lines(w.host_list_temp, split.kept);
  if (file_text(w.host_list_temp) != split.kept_text)
    fail(dos_error::kGeneralFailure, "write", w.host_list_temp, "the list reads back differently");
}

// The finished 3RDPARTY.TMP becomes LORD's list. A rename needs no disk
// space, so a full disk cannot leave LORD without its list; should the run
// stop between the delete and the rename, the next run finds the TMP alone
// and puts it in place.
void put_temp_in_place(const WorkingFiles& w) {
  delete_file(w.host_list);
  rename_file(w.host_list_temp, w.host_list);
}

// True for a TMP left by a run that stopped while writing it or just after:
// LORD's list still holds surplus lines and the TMP is (the start of) its
// kept lines. That run had already moved the surplus lines, since the TMP is
// written only after the move. LORD's list is only ever the old list, gone,
// or the new one, which has no surplus lines, so a TMP whose rename was cut
// short is never taken for this.
bool temp_unfinished(const WorkingFiles& w, int keep_lines) {
  if (!file_exists(w.host_list)) return false;
  HostListSplit split = split_host_list(w.host_list, keep_lines);
  std::string temp = file_text(w.host_list_temp);
  return split.surplus && split.kept_text.starts_with(temp);
}

// The work of state 15 under the lock; false when LORD has no list.
bool rebalance_locked(const WorkingFiles& w, int keep_lines) {
  bool moved_already = false;
  if (file_exists(w.host_list_temp)) {
    if (temp_unfinished(w, keep_lines))
      moved_already = true;
    else
      put_temp_in_place(w);
  }
  if (!file_exists(w.host_list)) return false;
  HostListSplit split = split_host_list(w.host_list, keep_lines);
  if (!split.surplus) return true;
  if (!moved_already) move_to_hub_list(split.moving, w.hub_list);
  write_temp_list(w, split);
  put_temp_in_place(w);
  return true;
}

void count_hub_list(std::string_view hub_list) {
  g_list.zlt_lines = 0;
  g_list.zlt_entry_lines = 0;
  if (!file_exists(hub_list)) return;
  for (const std::string& line : read_text_lines(hub_list)) {
    ++g_list.zlt_lines;
    if (line_kind(line) != LineKind::Skipped) ++g_list.zlt_entry_lines;
  }
}

}  // namespace

IgmList& igm_list() { return g_list; }

void reset_igm_list() { g_list = IgmList{}; }

uint16_t rebalance_igm_list(int keep_entries) {
  const WorkingFiles& w = working_files();
  int keep_lines = 2 * limit_to_range(keep_entries, 1, kMaxKeepEntries);
  // No lock is taken for a list that is not there, so a missing LORD
  // directory gives the error screen and not a failed lock.
  if (!file_exists(w.host_list) && !file_exists(w.host_list_temp)) return show_major_error();
  bool listed;
  {
    FileLock lock(w.host_list);
    listed = rebalance_locked(w, keep_lines);
  }
  if (!listed) return show_major_error();
  count_hub_list(w.hub_list);
  return kNextState;
}

void next_igm_page() {
  const std::string& hub_list = working_files().hub_list;
  if (!file_exists(hub_list)) return;
  IgmList& g = g_list;
  if (g.page_start >= g.zlt_lines || g.page_entry_lines >= g.zlt_entry_lines) {
    g.page_start = 0;
    g.page_entry_lines = 0;
  }
  for (IgmSlot& slot : g.igm_slots) slot = IgmSlot{};
  std::vector<std::string> lines = read_text_lines(hub_list);
  int s = 1;
  for (size_t i = static_cast<size_t>(g.page_start); i < lines.size() && s <= kIgmSlotCount; ++i) {
    const std::string& line = lines[i];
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
  }
  g.slots_shown = static_cast<uint16_t>(s - 1);
  if (g.page_entry_lines < g.zlt_entry_lines || g.zlt_entry_lines > 2 * kIgmSlotCount) g.more_places = true;
}

uint16_t show_major_error() {
  clear_screen();
  door_write_line("^PC0FMajor Error"_ctl);
  door_write_line("Please notify the sysop of this board");
  door_write_line("There is NO 3RDPARTY.DAT file as is needed for the proper");
  door_write_line("operation of LORD IGMs and ZOLT!");
  util_host().clock->wait(kMajorErrorPauseMs, {});
  return 0;
}

}  // namespace zolt
