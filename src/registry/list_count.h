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

}  // namespace zolt
