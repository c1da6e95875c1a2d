/*
 * Checks how the host's backquote colour codes turn into the door's control codes by two routes
 * whose results differ in places: convert_host_codes over a whole text, and host_char_filter fed
 * one character at a time. The filter holds an unfinished backquote in shared state between calls,
 * so the tests that use it reset that state first. The HostLinkTest cases run on the door fixture
 * and follow coloured text further, into user_name, the log file and the bytes the caller
 * receives.
 */
#include "hostlink/host_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "door/control_text.h"
#include "hostlink/drop_file.h"
#include "support/case_name.h"
#include "support/door_fixture.h"

namespace zolt {
namespace {

// Runs a text through the character hook, one character at a time.
std::string through_hook(const std::string& text) {
  std::string out;
  // One character can give nothing, while a backquote is held, or several, once its code is
  // complete.
  for (char c : text) out += host_char_filter(c);
  return out;
}

struct HostCase {
  const char* name;
  std::string text;
  std::string whole;   // convert_host_codes
  std::string stream;  // host_char_filter, character by character
};

class HostCodesTest : public ::testing::TestWithParam<HostCase> {
 protected:
  // Drops a backquote still held from an earlier case, such as trailing_backquote, which would
  // otherwise join this case's first character.
  void SetUp() override { reset_host_link_state(); }
};

TEST_P(HostCodesTest, WholeTextAndCharacterHookGiveTheirCodes) {
  EXPECT_EQ(convert_host_codes(GetParam().text), GetParam().whole);
  EXPECT_EQ(through_hook(GetParam().text), GetParam().stream);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HostCodesTest,
    ::testing::Values(HostCase{"no_backquote", "Bob", "Bob", "Bob"},
                      HostCase{"green_name", "`2Bob", ctl("^PC02Bob"), ctl("^PC02Bob")},
                      HostCase{"red_keeps_background_in_stream", "`4x", ctl("^PC04x"), ctl("^PF4x")},
                      HostCase{"bright_codes", "`0`!`@`#`$`%", ctl("^PC0A^PC0B^PC0C^PC0D^PC0E^PC0F"),
                               ctl("^PC0A^PC0B^PC0C^PC0D^PC0E^PC0F")},
                      HostCase{"not_a_code", "`xy", "`xy", "`xy"},
                      HostCase{"b_vanishes_whole_only", "a`bc`Bd", "acd", "a`bc`Bd"},
                      HostCase{"double_backquote", "``2z", ctl("`^PC02z"), ctl("`^PC02z")},
                      HostCase{"trailing_backquote", "ab`", "ab`", "ab"}),
    testing::CaseName());

TEST(HostCodes, PendingBackquoteCarriesToTheNextText) {
  reset_host_link_state();
  EXPECT_EQ(through_hook("name`"), "name");
  EXPECT_TRUE(host_filter_pending());
  // The 5 completes the backquote held from the text before.
  EXPECT_EQ(through_hook("5x"), ctl("^PC05x"));
  EXPECT_FALSE(host_filter_pending());
}

TEST(HostCodes, LongConvertedTitleIsCut) {
  std::string title;
  // Each `2x grows from 3 characters to 5, since ^P is one byte, so 60 of them make 300 before the
  // cut to 255.
  for (int i = 0; i < 60; ++i) title += "`2x";
  EXPECT_EQ(convert_host_codes(title).size(), 255u);
}

class HostLinkTest : public testing::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    reset_host_link_state();
    init_host_link();
  }
};

TEST_F(HostLinkTest, StripCodesRemovesHostColours) { EXPECT_EQ(strip_codes("`2Bob `4the `%Bold"), "Bob the Bold"); }

TEST_F(HostLinkTest, UserNameCarriesItsColours) {
  user_record().caller_name = "`2Bob";
  EXPECT_EQ(user_name(), ctl("^PC02Bob"));
}

TEST_F(HostLinkTest, LoggedNameHasNoHostColours) {
  drive.clock.set(DosDate{2026, 3, 7}, 21, 5, 9);
  door_state().run_date = drive.clock.date();
  set_program_name("ZOLT");
  user_record().caller_name = "`2Bob";
  set_log_file("ZOLT.LOG");
  log_event("was here");
  EXPECT_EQ(drive.read("ZOLT.LOG"), "> 07-Mar 21:05:09 ZOLT Node 1 Bob was here\r\n");
}

TEST_F(HostLinkTest, HostColoursReachTheCallerAsAnsi) {
  open_door_to_caller();
  door_write("`4R");
  EXPECT_EQ(received(), "\x1b[0m\x1b[40m\x1b[31mR");
}

}  // namespace
}  // namespace zolt
