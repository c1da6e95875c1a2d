// The hub's player screens and the launch, in one process on fakes: a door
// opened on a memory line, C:\LORD and C:\ZOLT made by the test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "door/control_output.h"
#include "door/door_state.h"
#include "hostlink/host_door_fixture.h"
#include "hub/door_step.h"
#include "hub/hub_state.h"
#include "hub/launch.h"
#include "hub/menus.h"
#include "registry/igm_list.h"
#include "registry/registry_layer.h"
#include "registry/usage_file.h"
#include "registry/working_files.h"
#include "sample_lord.h"

namespace zolt {
namespace {

// Each test starts with the registry and hub layers reset, because their state is global to the
// process. SetUp gives every test the same drive, program name, version and opened door, and a
// test that needs a list adds it with list_of.
class PlayerScreensTest : public testing::HostDoorTest {
 protected:
  void SetUp() override {
    HostDoorTest::SetUp();
    // The resets come before the settings below, so that they cannot undo them.
    reset_registry_layer();
    reset_hub_layer();
    set_drop_file_path("C:\\LORD\\");
    drive.make_dir("LORD");
    drive.make_dir("ZOLT");
    hub_settings().bulletin_dir = "C:\\ZOLT";
    set_program_name("ZOLT");
    set_program_version("4.0");
    open_door_to_caller();
  }
  void TearDown() override {
    reset_registry_layer();
    HostDoorTest::TearDown();
  }

  // A hub list of `entries` entries and the names built for `node`.
  void list_of(int entries, int node = 1) {
    door_state().node = static_cast<uint8_t>(node);
    std::string zlt;
    // An entry is two lines, the command and then the coloured title: entry 2 is "GAME2.BAT *" and
    // "`2Game 2".
    for (int i = 1; i <= entries; ++i)
      zlt += "GAME" + std::to_string(i) + ".BAT *\r\n`2Game " + std::to_string(i) + "\r\n";
    drive.write("ZOLT/3RDPARTY.ZLT", zlt);
    drive.write("LORD/3RDPARTY.DAT", "C:\\ZOLT\\ZOLT.BAT * C:\\LORD\\\r\n`1ZOLT`2 pathways\r\n");
    build_working_names("C:\\LORD\\", "C:\\ZOLT", "C:\\ZOLT\\", node);
    set_usage_working_name(working_files().usage_file);
    // A failing ASSERT leaves only this helper, so the calling test would carry on without a
    // usable list.
    ASSERT_EQ(rebalance_igm_list(1, 16), 16);
  }

  // The caller's bytes with control and escape sequences removed.
  std::string received_text() {
    std::string raw = received(), out;
    for (size_t i = 0; i < raw.size(); ++i) {
      // A sequence is taken to end at its first letter. In "\x1b[1;32mHi" the inner loop stops on
      // the m, the outer loop's step passes it, and "Hi" is kept. CR, LF and other control bytes
      // stay, and the tests match on CR LF.
      if (raw[i] == '\x1b') {
        while (i < raw.size() && !std::isalpha(static_cast<unsigned char>(raw[i]))) ++i;
        continue;
      }
      out += raw[i];
    }
    return out;
  }
};

// main_menu returns the next step: the slot's own number for a digit, 0 to quit, 18 for I, 19 for
// M and 23 for V, in either letter case. A digit beyond the last slot is read and ignored, so "43"
// with three entries gives 3. That no key remains shows the refused one was consumed.
TEST_F(PlayerScreensTest, PromptOffersTheSlotsShown) {
  struct Case {
    int entries;
    const char* keys;
    uint16_t next;
    const char* range;
  } cases[] = {
      {0, "1Q", 0, "<1 - 0>"},                           // an empty list: only I, M, Q and V
      {3, "43", 3, "<1 - 3>"},                           // 4 is not a slot
      {9, "9", 9, "<1 - 9>"},  {3, "\r", 0, "<1 - 3>"},  // Enter quits to LORD
      {3, "i", 18, "<1 - 3>"}, {3, "M", 19, "<1 - 3>"}, {3, "v", 23, "<1 - 3>"},
  };
  for (const Case& c : cases) {
    // Drops the previous case's entries before the next list is built.
    reset_igm_list();
    list_of(c.entries);
    // Discards output so far, so that the range found below was written by this case's prompt.
    received();
    drive.keyboard.type(c.keys);
    EXPECT_EQ(main_menu(), c.next) << c.entries << " " << c.keys;
    std::string text = received_text();
    EXPECT_NE(text.find(c.range), std::string::npos) << text;
    EXPECT_EQ(drive.keyboard.remaining(), 0u);
  }
}

// With two entries the menu has no line for more places. The titles appear without their colour
// codes, and the name "bob" is shown as "Bob".
TEST_F(PlayerScreensTest, MainMenuLines) {
  list_of(2);
  set_user_name("bob");
  drive.keyboard.type("Q");
  main_menu();
  std::string text = received_text();
  EXPECT_NE(text.find("  ZOLT 4.0, Many Other Places...\r\n"
                      "-=-=-"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  <1> Game 1\r\n  <2> Game 2\r\n  <I> IGM Information\r\n"
                      "  <V> View your LORD stats.\r\n\r\n  Where would you like to go, Bob? <1 - 2> [Q] :"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("More Places"), std::string::npos);
}

TEST_F(PlayerScreensTest, RipCallerGetsTheSceneFirst) {
  list_of(2);
  host_link_state().rip = true;
  drive.keyboard.type("Q");
  main_menu();
  std::string raw = received();
  ASSERT_GE(raw.size(), 8u);
  EXPECT_EQ(raw.substr(0, 8), "\x0C!|1K|*|");
  EXPECT_NE(raw.find("!|W00|Y04000500|@1O0GZOLT, Many other places...|w080C271610|#|#|#"), std::string::npos);
  // The scene writes "Many other places" and the text menu "Many Other Places", so this search
  // finds the menu's heading and not the scene's title.
  EXPECT_LT(raw.find("|#|#|#"), raw.find("Many Other Places..."));
}

// Keys that are pressed only once a condition holds (the display has
// reached the screen), since the file display drops keys typed during it.
class GatedKeyboard final : public Keyboard {
 public:
  void type(
      char key, std::function<bool()> when = [] { return true; }) {
    keys_.push_back({key, std::move(when)});
  }
  // Only the front key's condition is asked, so a key behind it waits even if its own condition
  // already holds.
  bool key_pressed() override { return !keys_.empty() && keys_.front().second(); }
  // Does not check the condition and needs a non-empty queue, so key_pressed must have answered
  // true first.
  uint8_t read_key() override {
    uint8_t k = static_cast<uint8_t>(keys_.front().first);
    keys_.erase(keys_.begin());
    return k;
  }

 private:
  std::vector<std::pair<char, std::function<bool()>>> keys_;
};

TEST_F(PlayerScreensTest, InformationMenuShowsABulletinOrSaysItIsMissing) {
  list_of(1);
  GatedKeyboard keys;
  // The gated keyboard lives on this test's stack, so the drive's own one is put back at the end.
  // The checks in between are EXPECTs, which do not leave the test early.
  drive.system.keyboard = &keys;
  // Makes a condition that looks through the 24 screen rows each time it is asked. It keeps only
  // the pointer to the text, which is enough for string literals.
  auto shown = [this](const char* text) {
    return [this, text] {
      for (int row = 1; row <= 24; ++row)
        if (row_text(row).find(text) != std::string::npos) return true;
      return false;
    };
  };
  drive.write("ZOLT/ZOLTLOG2.ANS", "TOP TEN BULLETIN\r\n");
  // Key 1 shows ZOLTLOG2 and key 2 shows ZOLTLOG1. After either, the result is 18, the step
  // main_menu gives for I, so the information menu comes again; Enter returns the step passed in,
  // 17.
  keys.type('1');
  keys.type(' ', shown("<PAUSE>"));
  EXPECT_EQ(information_menu(17), 18);
  EXPECT_NE(received_text().find("TOP TEN BULLETIN"), std::string::npos);
  keys.type('\r');
  EXPECT_EQ(information_menu(17), 17);
  // ZOLTLOG1.ANS was never written, so the same path now ends in the message for the sysop.
  keys.type('2');
  keys.type(' ', shown("<PAUSE>"));
  EXPECT_EQ(information_menu(17), 18);
  EXPECT_NE(received_text().find("File C:\\ZOLT\\ZOLTLOG1.ANS missing - please inform sysop"), std::string::npos);
  drive.system.keyboard = &drive.keyboard;
}

// Either the dead status or hit points of 0 or less turns the player away with step 0; 10 points
// with the status set is still dead. A player with 1 point goes on to the step passed in.
TEST_F(PlayerScreensTest, ADeadPlayerIsTurnedAway) {
  struct Case {
    int hit_points;
    bool dead_status;
    uint16_t next;
  } cases[] = {{10, true, 0}, {0, false, 0}, {1, false, 17}, {-3, false, 0}};
  for (const Case& c : cases) {
    drive.write("LORD/PLAYER.DAT", sample::player_record("Bob", c.hit_points, 20, c.dead_status, 1, 1));
    door_state().player_file = "C:\\LORD\\PLAYER.DAT";
    door_state().user_number = 0;
    received();
    drive.keyboard.type(" ");
    EXPECT_EQ(check_dead_player(17), c.next) << c.hit_points;
    // The check only reads the record, so nothing may be marked for writing back to PLAYER.DAT.
    EXPECT_FALSE(player_write_back_marked());
    std::string text = received_text();
    EXPECT_EQ(text.find("You are dead, and cannot continue into the other places!") != std::string::npos, c.next == 0)
        << text;
    if (c.next != 0) drive.keyboard.type("");
  }
}

TEST(LaunchCommandTest, AsteriskBecomesTheNode) {
  struct Case {
    const char* command;
    int node;
    const char* line;
  } cases[] = {
      {"CD\\DOORS\\X * GO", 3, "CD\\DOORS\\X 3 GO"},
      {"RUN * *", 12, "RUN 12 12"},
      {"NOSTAR", 3, "NOSTAR"},
      {"", 3, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(launch_command_line(c.command, c.node), c.line);
}

// The launch's use is counted by the end of the run, once everything is
// written (the run's last change); the launch leaves it pending.
TEST_F(PlayerScreensTest, LaunchWritesTheBatchLogsAndLeavesItsUsePending) {
  // A one-digit and a two-digit node show that the number is written without padding in file
  // names, command and log.
  for (int node : {3, 12}) {
    list_of(1, node);
    set_log_file("C:\\ZOLT\\ZOLT.LOG");
    // Cleared in each round, so that the second launch has to set it again.
    hub_state().igm_launched = false;
    EXPECT_EQ(launch_igm(drive.system, "GAME.BAT * X", "`2Green `4Game"), 0);
    EXPECT_TRUE(hub_state().igm_launched);
    std::string n = std::to_string(node);
    // The asterisk becomes the node, and a second line makes the batch leave the semaphore file
    // once the IGM's command is done.
    EXPECT_EQ(drive.read("LORD/ZT" + n + ".BAT"), "GAME.BAT " + n + " X\r\nECHO .> C:\\LORD\\ZT" + n + ".SEM\r\n");
    EXPECT_NE(drive.read("ZOLT/ZOLT.LOG").find("ZOLT Node " + n + " Stranger left ZOLT and entered Green Game.\r\n"),
              std::string::npos)
        << drive.read("ZOLT/ZOLT.LOG");
    // The use is kept under the title without colour codes, the same form as in the log.
    EXPECT_EQ(hub_state().pending_use, std::optional<std::string>("Green Game"));
    EXPECT_FALSE(drive.exists("ZOLT/ZOLT.DAT"));
  }
}

// build_file_names derives the names from the node and also removes what an earlier run left under
// them.
TEST_F(PlayerScreensTest, FileNamesStaleBatchAndSemaphore) {
  door_state().node = 12;
  set_log_file("");
  drive.write("LORD/ZT12.BAT", "stale\r\n");
  drive.write("LORD/ZT12.SEM", ".\r\n");
  build_file_names(drive.system);
  const WorkingFiles& w = working_files();
  EXPECT_EQ(w.launch_batch, "C:\\LORD\\ZT12.BAT");
  EXPECT_EQ(w.semaphore, "C:\\LORD\\ZT12.SEM");
  EXPECT_EQ(w.hub_list, "C:3RDPARTY.ZLT");  // the program's directory is C:'s root here
  EXPECT_EQ(w.top_ten_ansi, "C:\\ZOLT\\ZOLTLOG2.ANS");
  EXPECT_FALSE(drive.exists("LORD/ZT12.BAT"));
  EXPECT_FALSE(drive.exists("LORD/ZT12.SEM"));  // handled with logging off too

  set_log_file("C:\\ZOLT\\ZOLT.LOG");
  drive.write("LORD/ZT12.SEM", ".\r\n");
  // The first call finds the semaphore, logs a return and deletes it; the second finds none and
  // logs a fresh entry. The order of the two log lines proves this.
  build_file_names(drive.system);
  build_file_names(drive.system);
  std::string log = drive.read("ZOLT/ZOLT.LOG");
  EXPECT_NE(log.find("returned to ZOLT.\r\n"), std::string::npos);
  EXPECT_NE(log.find("entered ZOLT.\r\n"), std::string::npos);
  EXPECT_LT(log.find("returned"), log.find("entered"));
}

}  // namespace
}  // namespace zolt
