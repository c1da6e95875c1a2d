#include "platform/console/console.h"

#include "platform/cp437.h"

namespace zolt {

std::vector<std::string> screen_text_rows(const TextScreen& screen) {
  std::vector<std::string> rows;
  size_t last_nonblank = 0;  // number of rows up to the last one with text
  for (int r = 1; r <= kScreenRows; ++r) {
    int end = kScreenCols;
    while (end >= 1 && cp437_is_blank(screen.at(end, r).ch)) --end;
    std::string row;
    for (int c = 1; c <= end; ++c) row += utf8_encode(cp437_to_unicode(screen.at(c, r).ch));
    rows.push_back(std::move(row));
    if (end >= 1) last_nonblank = rows.size();
  }
  rows.resize(last_nonblank);
  return rows;
}

}  // namespace zolt
