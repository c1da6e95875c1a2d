/*
 * Puts argument lists into the hub state, has read_command_line parse them, and compares the state
 * number it returns and the settings it leaves. The 14 passed in comes back when only valid
 * switches were given; a keyword such as EDIT picks another state, and a bad switch gives 0.
 * Settings that no switch touches must hold their defaults.
 */
#include "hub/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_state.h"
#include "hub/hub_fixture.h"
#include "hub/hub_state.h"
#include "support/case_name.h"
#include "util/shared_utilities.h"

namespace zolt {
namespace {

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  uint16_t next_state;
  // 1 to 9; 1 when no usable /H is given.
  int keep_entries;
  // Three letters, FA2 by default; /1 replaces them from the left, so /1E gives EA2, and /1c4b9
  // gives C4B with the 9 dropped.
  std::string usage_colours;
  bool upgrade, multi;
};

class CommandLineTest : public testing::HubTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineTest, ReadsKeywordsAndSwitches) {
  const CommandCase& c = GetParam();
  // The utilities and the door layer started, as a run has them when it
  // reads its command line (an invalid switch pauses at the door's prompt).
  set_util_system(drive.system);
  init_door_layer(drive.system);
  drive.keyboard.type("    ");  // for the pause after an invalid /H
  hub_state().args = c.args;
  EXPECT_EQ(read_command_line(14), c.next_state);
  EXPECT_EQ(hub_settings().keep_entries, c.keep_entries);
  EXPECT_EQ(std::string(hub_settings().usage_colours, 3), c.usage_colours);
  EXPECT_EQ(hub_settings().upgrade, c.upgrade);
  EXPECT_EQ(hub_settings().multi_copy, c.multi);
}

// The /H results are those of a number cut to one byte and then held to 1 to 9: 256 becomes 0 and
// so 1, -1 becomes 255 and so 9. A bad switch does not stop the reading, so edit after /Hx still
// wins with state 20.
INSTANTIATE_TEST_SUITE_P(
    Hub, CommandLineTest,
    ::testing::Values(CommandCase{"door_switches_only", {"/N2", "/PC:\\LORD"}, 14, 1, "FA2", false, false},
                      CommandCase{"h_zero_is_one", {"/H0"}, 14, 1, "FA2", false, false},
                      CommandCase{"h_twelve_is_nine", {"/H12"}, 14, 9, "FA2", false, false},
                      CommandCase{"h_minus_one_is_nine", {"/H-1"}, 14, 9, "FA2", false, false},
                      CommandCase{"h_256_is_one", {"/H256"}, 14, 1, "FA2", false, false},
                      CommandCase{"h_hex", {"/h$5"}, 14, 5, "FA2", false, false},
                      CommandCase{"h_invalid_ends", {"/Habc"}, 0, 1, "FA2", false, false},
                      CommandCase{"h_empty_ends", {"/H"}, 0, 1, "FA2", false, false},
                      // Node numbers are 0 to 255; another would wrap onto
                      // another node's files.
                      CommandCase{"node_255", {"/N255", "/PC:\\LORD"}, 14, 1, "FA2", false, false},
                      CommandCase{"node_above_255_ends", {"/N99999", "/PC:\\LORD"}, 0, 1, "FA2", false, false},
                      CommandCase{"negative_node_ends", {"/N-1"}, 0, 1, "FA2", false, false},
                      CommandCase{"later_keyword_overrides_invalid", {"/Hx", "edit"}, 20, 1, "FA2", false, false},
                      CommandCase{"install_lower_case", {"install"}, 21, 1, "FA2", false, false},
                      CommandCase{"uninstall", {"UNINSTALL"}, 22, 1, "FA2", false, false},
                      CommandCase{"upgrade_and_multi", {"UPGRADE", "MULTI"}, 21, 1, "FA2", true, true},
                      CommandCase{"first_colour_letter", {"/1E"}, 14, 1, "EA2", false, false},
                      CommandCase{"colour_switch_alone", {"/1"}, 14, 1, "FA2", false, false},
                      CommandCase{"three_colour_letters", {"/1c4b9"}, 14, 1, "C4B", false, false}),
    testing::CaseName());

using testing::HubTest;

TEST_F(HubTest, BulletinDirectoryDefaultsToTheProgramDirectory) {
  set_util_system(drive.system);
  init_shared_utilities(drive.system);
  hub_state().args = {"/N1"};
  read_command_line(14);
  EXPECT_EQ(hub_settings().bulletin_dir, "C:\\BBS\\ZOLT\\");
  // The path follows the switch letter directly; it is stored in capitals and gets no backslash at
  // its end, unlike the default above.
  hub_state().args = {"/ac:\\bbs\\bull"};
  read_command_line(14);
  EXPECT_EQ(hub_settings().bulletin_dir, "C:\\BBS\\BULL");
}

}  // namespace
}  // namespace zolt
