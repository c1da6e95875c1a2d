#include "hostlink/drop_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "door/door_state.h"
#include "hostlink/host_door_fixture.h"
#include "support/case_name.h"
#include "util/text_helpers.h"

namespace zolt {
namespace {

class DropFileTest : public testing::HostDoorTest {
 protected:
  void SetUp() override {
    HostDoorTest::SetUp();
    set_drop_file_path("C:\\LORD\\");
    set_active(true);
  }
};

struct LineCase {
  size_t line;  // 1-14
  const char* value;
  std::function<bool()> holds;
  const char* written_back;  // the line as written back, or null to skip
};

TEST_F(DropFileTest, EachLineAsReadAndWrittenBack) {
  const std::vector<LineCase> cases = {
      // Written back as read, so that the next run reads the same mode.
      {2, "3", [] { return door_state().graphics_mode == 1; }, "3"},
      {2, "1", [] { return door_state().graphics_mode == 0; }, "1"},
      {2, "2", [] { return door_state().graphics_mode == 0; }, "2"},
      {2, "0", [] { return door_state().graphics_mode == 0; }, "0"},
      {2, "", [] { return door_state().graphics_mode == 0; }, "0"},
      {3, "RIP YES", [] { return rip_flag(); }, "RIP YES"},
      {3, "rip yes", [] { return rip_flag(); }, "RIP YES"},
      {3, "YESTERDAY", [] { return rip_flag(); }, "RIP YES"},
      {3, "RIP NO", [] { return !rip_flag(); }, "RIP NO"},
      {4, "fairy yes", [] { return host_link_state().fairy; }, "FAIRY YES"},
      {6, "BOB", [] { return user_name() == "Bob"; }, "Bob"},
      {7, "robert", [] { return user_first_name() == "Robert"; }, "Robert"},
      {9, "2", [] { return door_state().comport == 2; }, "2"},
      {9, "258", [] { return door_state().comport == 2; }, "2"},
      {9, "COM2", [] { return door_state().comport == 0; }, "0"},
      {10, "abc", [] { return door_state().caller_baud == 0; }, "0"},
      {12, "internal", [] { return door_state().device_kind == 1 && !host_link_state().fossil; }, "INTERNAL"},
      {12, "FOSSIL", [] { return door_state().device_kind == 3; }, "FOSSIL"},
      {12, "", [] { return door_state().device_kind == 3; }, "FOSSIL"},
      {13, "any status text", [] { return host_link_state().host_status_text == "any status text"; },
       "any status text"},
      {14, "clean mode off", [] { return !host_link_state().clean; }, "CLEAN MODE OFF"},
      {14, "CLEAN MODE", [] { return host_link_state().clean; }, "CLEAN MODE ON"},
      {1, "70000", [] { return door_state().user_number == 70000 - 65536; }, "4464"},
  };
  for (const LineCase& c : cases) {
    init_host_link();
    door_state().device_kind = 3;
    std::vector<std::string> lines = caller_on_com1();
    lines[c.line - 1] = c.value;
    write_drop_file(1, lines);
    read_host_drop_file(*drive.system.fs);
    EXPECT_TRUE(c.holds()) << "line " << c.line << " = " << c.value;
    if (c.written_back) {
      write_host_drop_file();
      std::vector<std::string> back = lines_of("LORD/INFO.1");
      ASSERT_EQ(back.size(), 14u);
      EXPECT_EQ(back[c.line - 1], c.written_back) << "line " << c.line << " = " << c.value;
    }
  }
}

TEST_F(DropFileTest, WrittenBackWithTheTimeThatIsLeft) {
  write_drop_file(1, caller_on_com1());
  read_host_drop_file(*drive.system.fs);
  EXPECT_EQ(door_state().player_file, "C:\\LORD\\PLAYER.DAT");
  EXPECT_EQ(host_link_state().drop_file_name, "C:\\LORD\\INFO.1");
  // Ten whole minutes are charged; the thirty seconds are carried on.
  drive.clock.advance_ms(int64_t{10 * 60 + 30} * 1000);
  write_host_drop_file();
  std::vector<std::string> expected = {"3",     "3", "RIP NO", "FAIRY NO", "50",     "Bob",    "Bob",
                                       "Smith", "1", "38400",  "57600",    "FOSSIL", "status", "CLEAN MODE ON"};
  EXPECT_EQ(lines_of("LORD/INFO.1"), expected);
}

// The write-back flushes nothing to the disk, and a file that the new text
// covers is written over in its one write: no temporary, no rename in
// LORD's directory, no flush of the file or of its directory. Beside it the
// carry, once made, is written over itself twice.
TEST_F(DropFileTest, WrittenBackInOneWriteWithoutAFlush) {
  write_drop_file(1, caller_on_com1());
  read_host_drop_file(*drive.system.fs);
  write_host_drop_file();
  init_host_link();
  read_host_drop_file(*drive.system.fs);
  const std::filesystem::path info = drive.system_path("LORD/INFO.1");
  const std::filesystem::path carry = drive.system_path("ZOLT1.SEC");
  struct stat before_info {
  }, before_carry{}, after_info{}, after_carry{};
  ASSERT_EQ(stat(info.c_str(), &before_info), 0);
  ASSERT_EQ(stat(carry.c_str(), &before_carry), 0);
  const int64_t before = drive.system.fs->changes();
  write_host_drop_file();
  // LORD's file holds as many bytes as the door writes back: it is written
  // over in one write, no flush and no change to LORD's directory; so is
  // the carry, once before and once after.
  EXPECT_EQ(drive.system.fs->changes() - before, 3);
  EXPECT_EQ(lines_of("LORD/INFO.1").size(), 14u);
  ASSERT_EQ(stat(info.c_str(), &after_info), 0);
  ASSERT_EQ(stat(carry.c_str(), &after_carry), 0);
  EXPECT_EQ(after_info.st_ino, before_info.st_ino);
  EXPECT_EQ(after_carry.st_ino, before_carry.st_ino);
}

// Run after run the graphics code stays what LORD wrote: a caller who came
// in with colour keeps it through every hop of the loop.
TEST_F(DropFileTest, GraphicsCodeSurvivesRunAfterRun) {
  write_drop_file(1, caller_on_com1());
  for (int run = 0; run < 3; ++run) {
    init_host_link();
    read_host_drop_file(*drive.system.fs);
    EXPECT_EQ(door_state().graphics_mode, 1) << "run " << run;
    write_host_drop_file();
  }
  EXPECT_EQ(lines_of("LORD/INFO.1")[1], "3");
}

// A mode that a switch, a node-file key or local mode set is not the one
// the code gives: then the mode's own value goes back.
struct GraphicsCodeCase {
  const char* name;
  int8_t mode;
  int32_t code_read;
  int32_t written;
};

class GraphicsCodeTest : public ::testing::TestWithParam<GraphicsCodeCase> {};

TEST_P(GraphicsCodeTest, WritesBackTheCodeOfTheModeInUse) {
  EXPECT_EQ(graphics_code_for(GetParam().mode, GetParam().code_read), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, GraphicsCodeTest,
    ::testing::Values(GraphicsCodeCase{"ansi_as_read", 1, 3, 3}, GraphicsCodeCase{"plain_as_read", 0, 2, 2},
                      GraphicsCodeCase{"plain_code_zero", 0, 0, 0}, GraphicsCodeCase{"local_mode_ansi", 1, 1, 2},
                      GraphicsCodeCase{"rip_switch", 3, 3, 4}, GraphicsCodeCase{"max_switch", 4, 0, 5},
                      GraphicsCodeCase{"plain_after_ansi_code", 0, 3, 1}),
    testing::CaseName());

// Line 5 is the time left less the whole minutes used: a run of a few
// seconds costs the caller no minute (what it used is carried to the next
// run), a run of a minute and more its whole minutes.
struct MinutesCase {
  const char* name;
  int32_t elapsed_seconds;  // of 60 minutes read
  const char* written;
};

class MinutesLeftTest : public DropFileTest, public ::testing::WithParamInterface<MinutesCase> {};

TEST_P(MinutesLeftTest, WholeMinutesUsedAreCharged) {
  write_drop_file(1, caller_on_com1());
  read_host_drop_file(*drive.system.fs);
  drive.clock.advance_ms(int64_t{GetParam().elapsed_seconds} * 1000);
  write_host_drop_file();
  EXPECT_EQ(lines_of("LORD/INFO.1")[4], GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Times, MinutesLeftTest,
    ::testing::Values(MinutesCase{"none", 0, "60"}, MinutesCase{"one_second", 1, "60"},
                      MinutesCase{"twenty_seconds", 20, "60"}, MinutesCase{"forty_seconds", 40, "60"},
                      MinutesCase{"a_minute", 61, "59"}, MinutesCase{"ten_minutes_twenty", 620, "50"},
                      MinutesCase{"ten_minutes_forty", 640, "50"}, MinutesCase{"twenty_seconds_left", 3580, "1"},
                      MinutesCase{"forty_seconds_left", 3560, "1"}, MinutesCase{"past_the_end", 4000, "0"}),
    testing::CaseName());

// A name that LORD writes with its colour codes: capitalised on its first
// letter after the codes, shown in colour through the name filter, and
// written back in LORD's form for the next IGM, never with control bytes.
struct NameCase {
  const char* name;
  std::string line;
  std::string shown;  // user_name()
  std::string written_back;
};

class NameLineTest : public DropFileTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameLineTest, ReadShownAndWrittenBack) {
  std::vector<std::string> lines = caller_on_com1();
  lines[5] = GetParam().line;
  write_drop_file(1, lines);
  read_host_drop_file(*drive.system.fs);
  EXPECT_EQ(user_name(), GetParam().shown);
  write_host_drop_file();
  const std::string back = lines_of("LORD/INFO.1")[5];
  EXPECT_EQ(back, GetParam().written_back);
  EXPECT_EQ(back.find('\x10'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Names, NameLineTest,
                         ::testing::Values(NameCase{"plain", "bOB", "Bob", "Bob"},
                                           NameCase{"green", "`2bOB",
                                                    "\x10"
                                                    "C02Bob",
                                                    "`2Bob"},
                                           NameCase{"codes_inside_and_after", "`2bob`%",
                                                    "\x10"
                                                    "C02Bob\x10"
                                                    "C0F",
                                                    "`2Bob`%"},
                                           NameCase{"two_leading_codes", "`%`!jOHN sMITH",
                                                    "\x10"
                                                    "C0F\x10"
                                                    "C0BJohn smith",
                                                    "`%`!John smith"},
                                           NameCase{"dropped_code_first", "`bbARAK", "Barak", "`bBarak"},
                                           NameCase{"not_a_code", "`xena", "`xena", "`xena"}),
                         testing::CaseName());

TEST_F(DropFileTest, ShortFileCountsTheRestAsEmpty) {
  write_drop_file(1, {"0", "3", "RIP NO", "FAIRY NO", "30"});
  read_host_drop_file(*drive.system.fs);
  EXPECT_EQ(door_state().comport, 0);
  EXPECT_EQ(user_first_name(), "");
  EXPECT_EQ(door_state().time_left, 30);
  write_host_drop_file();
  std::vector<std::string> back = lines_of("LORD/INFO.1");
  ASSERT_EQ(back.size(), 14u);
  EXPECT_EQ(back[5], "");
  EXPECT_EQ(back[8], "0");
  EXPECT_EQ(back[11], "FOSSIL");
  EXPECT_EQ(back[13], "CLEAN MODE ON");
}

TEST_F(DropFileTest, OverlongAndOddLines) {
  std::vector<std::string> lines = caller_on_com1();
  lines[4] = "-5";
  lines[5] = std::string(1000, 'x');
  lines[9] = "99999999999";
  write_drop_file(1, lines);
  read_host_drop_file(*drive.system.fs);
  EXPECT_EQ(user_name().size(), 40u);
  write_host_drop_file();
  std::vector<std::string> back = lines_of("LORD/INFO.1");
  ASSERT_EQ(back.size(), 14u);
  EXPECT_EQ(back[4], "0");  // never below 0
}

TEST_F(DropFileTest, LinesEndAtCtrlZAndBareLineFeeds) {
  drive.write("LORD/INFO.1",
              "5\n3\nRIP YES\x1A"
              "FAIRY YES\r\n");
  read_host_drop_file(*drive.system.fs);
  EXPECT_EQ(door_state().user_number, 5);
  EXPECT_TRUE(rip_flag());
  EXPECT_FALSE(host_link_state().fairy);
}

TEST_F(DropFileTest, MissingFileIsAFatalStopAndNothingIsWrittenBack) {
  set_log_file("ZOLT.LOG");
  EXPECT_EQ(run_to_end([this] { read_host_drop_file(*drive.system.fs); }), 0);
  EXPECT_NE(drive.read("ZOLT.LOG").find("Error opening INFO.* File! C:\\LORD\\INFO.1"), std::string::npos);
  EXPECT_FALSE(drive.exists("LORD/INFO.1"));
}

TEST_F(DropFileTest, NodeNumberNamesTheFile) {
  door_state().node = 12;
  write_drop_file(12, caller_on_com1());
  read_host_drop_file(*drive.system.fs);
  EXPECT_EQ(host_link_state().drop_file_name, "C:\\LORD\\INFO.12");
}

}  // namespace
}  // namespace zolt
