/*
 * Checks the helpers that play LORD's part around a door run. They write the drop file, read a
 * player's name, pick a command from the IGM list, fill in the node, turn the command into a shell
 * line and report what the run changed in the drop file. Most tests work on strings alone; the one
 * for batches needs real files and makes them in a TempDrive. A lookup that fails gives an empty
 * string, and shell_command also explains itself in its error argument.
 */
#include "stand_in_lord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_lord.h"
#include "support/temp_drive.h"

namespace zolt {
namespace {

using testing::TempDrive;

// The full name keeps its colour code, while the two lines after it hold the name without the
// code, split at the first space. Comport 0 means a local player, and both speed lines become 0.
TEST(StandInLord, WritesTheDropFileAsLordDoes) {
  lord::Player p;
  p.record = 2;
  p.name = "`2Barak the Bold";
  p.minutes = 45;
  p.comport = 1;
  EXPECT_EQ(lord::drop_file_text(p),
            "2\r\n3\r\nRIP NO\r\nFAIRY NO\r\n45\r\n`2Barak the Bold\r\nBarak\r\nthe Bold\r\n1\r\n38400\r\n38400\r\n"
            "FOSSIL\r\nPlaying LORD\r\nCLEAN MODE ON\r\n");
  p.graphics_code = 1;
  p.comport = 0;
  const std::string local = lord::drop_file_text(p);
  EXPECT_NE(local.find("\r\n1\r\nRIP NO"), std::string::npos);
  EXPECT_NE(local.find("\r\n0\r\n0\r\n0\r\nFOSSIL"), std::string::npos);
}

// Records are counted from 0, and an index before the first or past the last gives an empty name.
TEST(StandInLord, ReadsThePlayersName) {
  const std::string file =
      sample::player_record("Arthur", 20, 40, false, 3, 1) + sample::player_record("`2Barak", 20, 40, false, 3, 1);
  EXPECT_EQ(lord::player_name(file, 0), "Arthur");
  EXPECT_EQ(lord::player_name(file, 1), "`2Barak");
  EXPECT_EQ(lord::player_name(file, 2), "");
  EXPECT_EQ(lord::player_name(file, -1), "");
}

// Entries count from 1 and the comment line is not counted, so the hub is entry 2 here. Without a
// number the hub's own entry is sought.
TEST(StandInLord, FindsTheHubsEntryOrTheOneAsked) {
  const std::string list =
      "; LORD's IGMs\r\nsh IGM.SH Tavern *\r\n`1Tavern\r\nC:\\ZOLT\\zolt.bat * C:\\LORD\\\r\n`1ZOLT`2 pathways\r\n"
      "sh IGM.SH Arena *\r\n`2Arena\r\n";
  EXPECT_EQ(lord::entry_command(list), "C:\\ZOLT\\zolt.bat * C:\\LORD\\");
  EXPECT_EQ(lord::entry_command(list, 1), "sh IGM.SH Tavern *");
  EXPECT_EQ(lord::entry_command(list, 3), "sh IGM.SH Arena *");
  EXPECT_EQ(lord::entry_command(list, 4), "");
  EXPECT_EQ(lord::entry_command("sh IGM.SH Tavern *\r\n`1Tavern\r\n"), "");
}

TEST(StandInLord, PutsTheNodeInPlaceOfEveryStar) {
  EXPECT_EQ(lord::with_node("C:\\ZOLT\\ZOLT.BAT * C:\\LORD\\", 3), "C:\\ZOLT\\ZOLT.BAT 3 C:\\LORD\\");
  EXPECT_EQ(lord::with_node("IGM /N* /F*.DAT", 12), "IGM /N12 /F12.DAT");
}

TEST(StandInLord, RunsABatchAsTheShellLoopBesideIt) {
  TempDrive drive;
  drive.make_dir("Doors/Zolt");
  drive.write("Doors/Zolt/zolt.sh", "#!/bin/sh\n");
  drive.write("Doors/Zolt/ZOLT.BAT", "@ECHO OFF\r\n");
  const std::string drives = "D=/nowhere;C=" + drive.system_path();
  // Directories match whatever their letter case: DOORS\ZOLT finds Doors/Zolt.
  EXPECT_EQ(lord::system_path("C:\\DOORS\\ZOLT\\ZOLT.BAT", drives), drive.system_path("Doors/Zolt/ZOLT.BAT"));
  EXPECT_EQ(lord::system_path("E:\\X", drives), "");
  std::string error;
  EXPECT_EQ(lord::shell_command("C:\\DOORS\\ZOLT\\ZOLT.BAT 1 C:\\LORD\\", drives, error),
            "sh '" + drive.system_path("Doors/Zolt/zolt.sh") + "' '1' 'C:\\LORD\\'")
      << error;
  EXPECT_EQ(lord::shell_command("E:\\ZOLT\\ZOLT.BAT 1", drives, error), "");
  EXPECT_NE(error.find("E:\\ZOLT\\ZOLT.BAT"), std::string::npos);
  drive.make_dir("Other");
  drive.write("Other/RUN.BAT", "");
  // The batch exists, but no zolt.sh lies beside it.
  EXPECT_EQ(lord::shell_command("C:\\OTHER\\RUN.BAT 1", drives, error), "");
  EXPECT_NE(error.find("zolt.sh"), std::string::npos);
}

TEST(StandInLord, SaysWhatTheRunChanged) {
  lord::Player p;
  p.name = "Barak";
  p.minutes = 45;
  const std::string before = lord::drop_file_text(p);
  std::string after = before;
  after.replace(after.find("\r\n45\r\n"), 6, "\r\n44\r\n");
  EXPECT_EQ(lord::drop_file_changes(before, after),
            (std::vector<std::string>{"line 5 (minutes left): 45 -> 44",
                                      "unchanged: lines 1 2 3 4 6 7 8 9 10 11 12 13 14"}));
  EXPECT_EQ(lord::drop_file_changes(before, before).size(), 1u);
  const std::vector<std::string> cut = lord::drop_file_changes(before, "0\r\n3\r\n");
  EXPECT_EQ(cut.front(), "line 3 (RIP): RIP NO -> (missing)");
  EXPECT_EQ(cut.back(), "unchanged: lines 1 2");
}

}  // namespace
}  // namespace zolt
