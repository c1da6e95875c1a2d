/*
 * Places text on a TextScreen and checks the rows that screen_text_rows makes of it: blanks after
 * the last visible cell of a row and rows after the last visible row are dropped, while those
 * before are kept so that positions survive.
 */
#include "platform/console/console.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolt {
namespace {

// Columns and rows count from 1. `bytes` are raw screen codes, one to a cell, running right from
// `col`.
struct Placed {
  int col;
  int row;
  std::string bytes;
  uint8_t attr = 7;
};

struct RowsCase {
  const char* name;
  std::vector<Placed> cells;
  std::vector<std::string> rows;
};

class ScreenTextRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(ScreenTextRows, LeavesOutTrailingBlanks) {
  TextScreen screen;
  for (const Placed& p : GetParam().cells)
    for (size_t i = 0; i < p.bytes.size(); ++i)
      screen.put(p.col + static_cast<int>(i), p.row, Cell{static_cast<uint8_t>(p.bytes[i]), p.attr});
  EXPECT_EQ(screen_text_rows(screen), GetParam().rows);
}

// A blank is judged by its byte and not its colour, so spaces with attribute 0x47 vanish too. The
// NUL case gives its length of 3, since a plain literal would end at the NUL. "Z" at column 80,
// row 25 yields 24 empty rows, then 79 spaces and the letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenTextRows,
    ::testing::Values(
        RowsCase{"Empty", {}, {}}, RowsCase{"TrailingSpaces", {{1, 1, "AB  "}}, {"AB"}},
        RowsCase{"InnerBlanksKept", {{3, 1, "A B"}}, {"  A B"}},
        RowsCase{"LeadingBlankRowsKept", {{1, 3, "X"}}, {"", "", "X"}},
        RowsCase{"BlankRowBetween", {{1, 1, "a"}, {1, 3, "b"}}, {"a", "", "b"}},
        RowsCase{"ColouredBlanksAreBlank", {{1, 1, "x"}, {2, 1, "   ", 0x47}, {1, 2, "    ", 0x10}}, {"x"}},
        RowsCase{"NulAndFFAreBlank", {{1, 1, std::string("q\0\xFF", 3)}}, {"q"}},
        RowsCase{"GlyphsAsUtf8", {{1, 1, "\xC9\xCD\xBB\x03"}}, {"\u2554\u2550\u2557\u2665"}},
        RowsCase{"LastCellOfScreen", {{80, 25, "Z"}}, {"", "", "", "", "",
                                                       "", "", "", "", "",
                                                       "", "", "", "", "",
                                                       "", "", "", "", "",
                                                       "", "", "", "", std::string(79, ' ') + "Z"}}),
    testing::CaseName());

}  // namespace
}  // namespace zolt
