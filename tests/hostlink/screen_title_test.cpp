/*
 * Draws a title over a screen that already holds text, then checks the cells, one title colour per
 * case, the cursor and the bytes the caller received.
 */
#include "hostlink/screen_title.h"

#include <gtest/gtest.h>

#include <string>

#include "door/control_text.h"
#include "support/case_name.h"
#include "support/door_fixture.h"

namespace zolt {
namespace {

using testing::DoorTest;

const std::string kRule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

struct TitleCase {
  const char* name;
  std::string title;
  std::string shown;
  int col;       // a cell of the title ...
  uint8_t attr;  // ... and its colour
};

class ScreenTitleTest : public DoorTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(ScreenTitleTest, ClearsAndWritesTitleAndRule) {
  open_door_to_caller();
  door_write("old text on the screen");
  show_screen_title(GetParam().title);

  EXPECT_EQ(row_text(1), "");
  EXPECT_EQ(row_text(2), GetParam().shown);
  EXPECT_EQ(drive.screen.at(GetParam().col, 2).attr, GetParam().attr);
  EXPECT_EQ(row_text(3), kRule);
  EXPECT_EQ(drive.screen.at(1, 3).attr, 0x0A);
  EXPECT_EQ(current_row(), 4);
  EXPECT_EQ(current_column(), 1);
  std::string seen = received();
  EXPECT_NE(seen.find("\x1b[2J\x1b[H\r\n"), std::string::npos);
  // The search starts at the clear, since the old text was sent before it and may stand earlier in
  // the bytes.
  EXPECT_EQ(seen.find("old text", seen.find("\x1b[2J")), std::string::npos);
}

// Colour codes take no cells: in the host title Green fills columns 3 to 7 and White starts at 9,
// so the two cases read one colour each from the same line.
INSTANTIATE_TEST_SUITE_P(
    Titles, ScreenTitleTest,
    ::testing::Values(TitleCase{"control_codes", ctl("^PC0F  ZOLT 4.0, Many Other Places..."),
                                "  ZOLT 4.0, Many Other Places...", 3, 0x0F},
                      TitleCase{"host_colour_codes", "  `2Green `%White", "  Green White", 9, 0x0F},
                      TitleCase{"host_code_colour_before", "  `2Green `%White", "  Green White", 3, 0x02}),
    testing::CaseName());

}  // namespace
}  // namespace zolt
