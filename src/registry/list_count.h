// Counting a list file (CR LF text lines, as the IGM lists are) in blocks,
// so that a list of a million lines costs one block of memory: every line
// as the line reader takes it (an empty file is one empty line; a Ctrl-Z
// ends the text), and the entry lines among them, which begin neither with
// ";" nor with the line's end.
#pragma once

#include <cstdint>
#include <string_view>

namespace zolt {

struct ListCount {
  int32_t lines = 0;
  int32_t entry_lines = 0;
  bool operator==(const ListCount&) const = default;
};

// The count of a list's bytes.
ListCount count_list_text(std::string_view bytes);
// The count of a list file, which must exist.
ListCount count_list_file(std::string_view name);

// The count of a list file that must exist, kept in `kept` (a small text
// file beside it) for the next start: a kept count is taken only while the
// list is the very file it was made from (the same file, size and times of
// its last change, as the system keeps them), so a start on an unchanged
// list reads no more than the kept line. A count is kept only when the
// list's last change is at least `settle_ms` old, so that a change within
// the system's timestamp granularity of the count cannot go unseen, and
// only when the list did not change while it was counted. A kept file
// that does not read whole (cut short, changed, of another list) is
// counted again and replaced.
ListCount count_list_file_kept(std::string_view name, std::string_view kept, int64_t settle_ms);

}  // namespace zolt
