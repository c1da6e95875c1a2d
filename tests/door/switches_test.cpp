/*
 * Feeds command-line switches and node configuration files to read_switches, then checks the
 * shared door state and the mistake lines the call returns. The state is global, so table tests
 * reset it and set up the door layer again before each row; without that, one row's values would
 * reach the next. Tests that call read_switches twice build on what the first call left. The key
 * helpers are tested directly, on single lines.
 */
#include "door/switches.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "support/door_fixture.h"

namespace zolt {
namespace {

class SwitchesTest : public testing::DoorTest {};

// The check takes no arguments and looks at door_state() when called, so it has a meaning only
// after read_switches has run for the same row.
struct SwitchCase {
  std::vector<std::string> args;
  std::function<bool()> holds;
  const char* what;
};

TEST_F(SwitchesTest, EachSwitchSetsTheDoorState) {
  // Numbers are bent in three ways: /C258 keeps the low 8 bits, 258 - 256 = 2; /W is held to
  // 1-1440 and /D to 1-4; a value with any junk in it, such as 2x, becomes 0. Text is upper-cased,
  // and the 60 letters after /X are cut to 50.
  const std::vector<SwitchCase> cases = {
      {{}, [] { return door_state().node == 1 && door_state().comport == 1; }, "no parameters"},
      {{"/n2"}, [] { return door_state().node == 2; }, "lower case"},
      {{"-N2"}, [] { return door_state().node == 2; }, "dash"},
      {{"/N"}, [] { return door_state().node == 1; }, "no value"},
      {{"/R"}, [] { return door_state().graphics_mode == 1; }, "bare /R"},
      {{"/R1"}, [] { return door_state().graphics_mode == 3; }, "RIP"},
      {{"/RX"}, [] { return door_state().graphics_mode == 3; }, "RIP any value"},
      {{"/MQ"}, [] { return door_state().graphics_mode == 4 && door_state().status_line_on; }, "Max, not statoff"},
      {{"/Q1"}, [] { return !door_state().status_line_on; }, "status line off"},
      {{"/CX"}, [] { return door_state().comport == 0; }, "invalid number gives 0"},
      {{"/C2x"}, [] { return door_state().comport == 0; }, "trailing junk gives 0"},
      {{"/C258"}, [] { return door_state().comport == 2; }, "low 8 bits"},
      {{"/W0"}, [] { return door_state().max_time == 1; }, "max time low"},
      {{"/W5000"}, [] { return door_state().max_time == 1440; }, "max time high"},
      {{"/D9"}, [] { return door_state().device_kind == 4; }, "device high"},
      {{"/D0"}, [] { return door_state().device_kind == 1; }, "device low"},
      {{"/B38400"}, [] { return door_state().locked_baud == 38400; }, "locked rate"},
      {{"/K30"}, [] { return door_state().key_timeout == 30; }, "key time-out"},
      {{"/I5"}, [] { return door_state().irq == 5; }, "irq"},
      {{"/PC:\\LORD"}, [] { return door_state().drop_file_path == "C:\\LORD\\"; }, "drop path"},
      {{"/pc:\\lord\\"}, [] { return door_state().drop_file_path == "C:\\LORD\\"; }, "drop path upper-cased"},
      {{"/FC:\\X"}, [] { return door_state().dfl_file == "C:\\X\\ZUZODA.DFL"; }, "dfl"},
      {{"/JC:\\R"}, [] { return door_state().route_cfg_file == "C:\\R\\ROUTE.CFG"; }, "route"},
      {{"/OC:\\K"}, [] { return door_state().kibbs_cfg_file == "C:\\K\\KIBBS.CFG"; }, "kibbs"},
      {{"/ZC:\\ZIP"}, [] { return door_state().zip_path == "C:\\ZIP\\"; }, "zip"},
      {{"/Hcfg"}, [] { return door_state().host_cfg_file == "CFG"; }, "host cfg"},
      {{"/Tpcboard"}, [] { return door_state().bbs_type == "PCBOARD"; }, "bbs type"},
      {{"/X" + std::string(60, 'a')}, [] { return door_state().bbs_name == std::string(50, 'A'); }, "bbs name cut"},
      {{"/Y1", "INSTALL", "plain", "/"}, [] { return door_state().node == 1; }, "ignored parameters"},
      {{"/N3", "/N4"}, [] { return door_state().node == 4; }, "last wins"},
  };
  for (const SwitchCase& c : cases) {
    // Starting from the defaults is what lets the bare /N row expect node 1 although the rows
    // before it set node 2.
    reset_door_state();
    init_door_layer(drive.system);
    read_switches(c.args);
    EXPECT_TRUE(c.holds()) << c.what;
  }
}

// The first underscore parts the first name from the last; later ones are dropped, so VAN_DYKE
// becomes Vandyke.
TEST_F(SwitchesTest, SysopNameSplits) {
  read_switches({"/Sjohn_smith"});
  EXPECT_EQ(sysop_first_name(), "JOHN");
  EXPECT_EQ(sysop_last_name(), "Smith");
  EXPECT_EQ(sysop_full_name(), "John Smith");
  read_switches({"/SJOHN_VAN_DYKE"});
  EXPECT_EQ(sysop_first_name(), "JOHN");
  EXPECT_EQ(sysop_last_name(), "Vandyke");
}

TEST_F(SwitchesTest, LogFileIsCompleted) {
  // The node must be known before /L is read, because a path ending in a backslash is completed
  // with NODE, the node number and .LOG.
  door_state().node = 2;
  read_switches({"/LC:\\LOGS\\"});
  EXPECT_EQ(door_state().log_file, "C:\\LOGS\\NODE2.LOG");
  read_switches({"/LDOOR.TXT"});
  EXPECT_EQ(door_state().log_file, "C:DOOR.TXT");  // the program's directory is C:'s root here
  // Names are cut to the DOS 8.3 form: 11 characters become 8, and the extension LOGFILE becomes
  // LOG.
  read_switches({"/LC:\\LOGS\\ABCDEFGHIJK.LOGFILE"});
  EXPECT_EQ(door_state().log_file, "C:\\LOGS\\ABCDEFGH.LOG");
}

TEST_F(SwitchesTest, InvalidNumberDoesNotStopTheInactiveDoor) {
  // The code is the position of the first wrong character, counted from 1: X fails at 1, while 1X
  // in the next test fails at 2.
  EXPECT_EQ(read_switches({"/CX", "/N7"}), std::vector<std::string>{"Invalid parameter! X Code = 1"});
  EXPECT_EQ(door_state().comport, 0);
  EXPECT_EQ(door_state().node, 7);
  EXPECT_TRUE(drive.front.lines.empty());
}

// The mistakes a start's parameters hold, each as the line the sysop is
// told, in the order given; the run goes on past every one.
TEST_F(SwitchesTest, EachMistakeIsReturnedInOrder) {
  drive.write("CFG/NODE1.CFG", "COMPORT 2\r\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> mistakes;
    const char* what;
  };
  const std::vector<Case> cases = {
      {{"/N2", "/PC:\\LORD", "/GC:\\CFG\\NODE1.CFG"}, {}, "none"},
      {{"/n1x"}, {"Invalid parameter! 1X Code = 2"}, "number with junk, upper-cased"},
      {{"/B", "/K"}, {}, "a letter without a value is no mistake"},
      {{"/GC:\\NOWHERE\\X.CFG"}, {"Configuration file, C:\\NOWHERE\\X.CFG, is missing!"}, "missing node file"},
      {{"/KABC", "/GC:\\CFG\\NODE9", "/I5"},
       {"Invalid parameter! ABC Code = 1", "Configuration file, C:\\CFG\\NODE9.CFG, is missing!"},
       "two, in order"},
  };
  for (const Case& c : cases) {
    reset_door_state();
    init_door_layer(drive.system);
    EXPECT_EQ(read_switches(c.args), c.mistakes) << c.what;
  }
}

TEST_F(SwitchesTest, NodeFileLines) {
  // The line behind a semicolon is skipped, and the indented NODE does not match, so the node
  // stays 1. The bare comport matches in lower case and has no value, which gives 0 and replaces
  // the 2 set earlier.
  drive.write("CFG/NODE1.CFG",
              ";COMPORT 3\r\n"
              "COMPORT 2\r\n"
              "  NODE 5\r\n"
              "comport\r\n");
  read_switches({"/GC:\\CFG\\"});
  EXPECT_EQ(door_state().node_cfg_file, "C:\\CFG\\NODE1.CFG");
  EXPECT_EQ(door_state().comport, 0);
  EXPECT_EQ(door_state().node, 1);
}

TEST_F(SwitchesTest, NodeFileKeys) {
  drive.write("MY.CFG",
              "LOCKEDBAUD 57600\r\n"
              "DEVICE 9\r\n"
              "IRQNUM 7\r\n"
              "KEYTIME 12abc\r\n"
              "MAXTIMEON 5000\r\n"
              "BBSNAME  ACME\r\n"
              "SYSOPNAME Ann Van Dyke\r\n"
              "DROPFILEPATH C:\\LORD\r\n"
              "STATOFF\r\n"
              "LOG C:\\L\\\r\n"
              "BBSTYPE wildcat\r\n"
              "UNKNOWN 1\r\n"
              "RIP\r\n");
  // /N3 comes before /G so that the file's LOG line, a bare directory, is completed to NODE3.LOG.
  // MY gets the extension .CFG.
  read_switches({"/N3", "/GMY"});
  DoorState& d = door_state();
  EXPECT_EQ(d.locked_baud, 57600);
  EXPECT_EQ(d.device_kind, 4);
  EXPECT_EQ(d.irq, 7);
  // A number in the file is read up to its first non-digit, so 12abc gives 12; the same junk in a
  // switch would give 0.
  EXPECT_EQ(d.key_timeout, 12);
  EXPECT_EQ(d.max_time, 1440);
  // Just one blank parts key and value; the second belongs to the value.
  EXPECT_EQ(d.bbs_name, " ACME");
  EXPECT_EQ(sysop_first_name(), "ANN");
  EXPECT_EQ(sysop_last_name(), "Vandyke");
  EXPECT_EQ(d.drop_file_path, "C:\\LORD\\");
  EXPECT_FALSE(d.status_line_on);
  EXPECT_EQ(d.log_file, "C:\\L\\NODE3.LOG");
  EXPECT_EQ(d.bbs_type, "WILDCAT");
  // RIP follows the UNKNOWN line, so this also shows that an unknown key does not end the reading.
  EXPECT_EQ(d.graphics_mode, 3);
}

TEST_F(SwitchesTest, MissingNodeFileChangesOnlyItsName) {
  // The one mistake is the missing file; its name is still stored, and the /N2 after it still
  // applies.
  EXPECT_EQ(read_switches({"/GC:\\NOWHERE\\X.CFG", "/N2"}).size(), 1U);
  EXPECT_EQ(door_state().node_cfg_file, "C:\\NOWHERE\\X.CFG");
  EXPECT_EQ(door_state().node, 2);
  EXPECT_TRUE(drive.front.lines.empty());
}

TEST_F(SwitchesTest, JunkNodeFile) {
  std::string junk;
  // Any bytes but Ctrl-Z, which ends a text file.
  for (int i = 0; i < 2000; ++i) {
    // 37 is odd, so each run of 256 steps gives every byte value once: 11, 48, 85 and so on.
    char c = static_cast<char>((i * 37 + 11) % 256);
    junk += c == 0x1A ? 'x' : c;
  }
  // The leading line end closes the junk, so NODE starts its own line; after a blank or other text
  // it would not match. The 400 letters then test a long line that must leave node at 9.
  junk += "\r\nNODE 9\r\n" + std::string(400, 'N') + "\r\n";
  drive.write("JUNK.CFG", junk);
  read_switches({"/GJUNK.CFG"});
  EXPECT_EQ(door_state().node, 9);
}

TEST(KeyTests, MatchesAndValues) {
  struct Case {
    const char* key;
    const char* line;
    bool matches;
    const char* value;
  } cases[] = {
      {"NODE", "NODE 5", true, "5"},      {"node", "NODE 5", true, "5"},
      {"NODE", "NODE", true, ""},         {"NODE", "NODEX 5", false, "dflt"},
      {"NODE", " NODE 5", false, "dflt"}, {"BBSNAME", "BBSNAME  ACME", true, " ACME"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_matches(c.key, c.line), c.matches) << c.line;
    // The default is for a line that does not match; a matching key with nothing behind it gives
    // an empty value.
    EXPECT_EQ(key_value(c.key, c.line, "dflt"), c.value) << c.line;
  }
  EXPECT_EQ(key_number("NODE", "OTHER 5", 42), 42);
  // A key without a value counts as 0, not as the default 42.
  EXPECT_EQ(key_number("NODE", "NODE", 42), 0);
  EXPECT_EQ(key_number("NODE", "NODE  12x", 42), 12);
}

}  // namespace
}  // namespace zolt
