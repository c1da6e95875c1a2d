/*
 * Checks the usage and top ten bulletins, from the ranking and the colour sequences up to the
 * bytes of the written files. The fixture sets up a test drive and the working names, after which
 * the writers run and the tests read the results back from BULL. Each bulletin has a plain .ASC
 * form and a coloured .ANS form, and one writer call produces both. The writers get their records
 * either directly from a test or, through write_bulletins, from the usage file, so that file has
 * to be written before the call.
 */
#include "registry/bulletins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "registry/usage_drive.h"
#include "registry/working_files.h"
#include "support/case_name.h"
#include "util/file_helpers.h"

namespace zolt {
namespace {

using testing::UsageDrive;

const std::string kRule =
    "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-="
    "-=-=-=-=-=-=-=-=-=-=-=-=-";

// Bulletins go to C:\BULL, the usage file is C:\ZOLT\ZOLT.DAT.
class BulletinsTest : public ::testing::Test {
 protected:
  // The writers take no path, so the names built here decide where their files land. They must be
  // built before a writer is called.
  BulletinsTest() {
    drive.make_dir("BULL");
    build_working_names("C:\\LORD", "C:\\ZOLT", "C:\\BULL", 1);
  }

  UsageDrive drive;
};

// Values 8 to 15 repeat the colours of 0 to 7 with 1m in place of 0m. The colour digits don't
// follow the value's order, because red and blue swap places: 1 gives 34 and 4 gives 31. So 9 is 8
// + 1, which gives 1m and then 34.
TEST(AnsiColourTest, ColourNumbersToSequences) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "\x1b[0m\x1b[30m"},  {1, "\x1b[0m\x1b[34m"},  {2, "\x1b[0m\x1b[32m"},  {3, "\x1b[0m\x1b[36m"},
      {4, "\x1b[0m\x1b[31m"},  {5, "\x1b[0m\x1b[35m"},  {6, "\x1b[0m\x1b[33m"},  {7, "\x1b[0m\x1b[37m"},
      {8, "\x1b[1m\x1b[30m"},  {9, "\x1b[1m\x1b[34m"},  {10, "\x1b[1m\x1b[32m"}, {11, "\x1b[1m\x1b[36m"},
      {12, "\x1b[1m\x1b[31m"}, {13, "\x1b[1m\x1b[35m"}, {14, "\x1b[1m\x1b[33m"}, {15, "\x1b[1m\x1b[37m"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(ansi_colour(value), text) << value;
}

TEST(TopTenTest, RanksTheTenMostUsedTitlesOnceEach) {
  struct Case {
    const char* what;
    std::vector<UsageRecord> records;
    std::vector<std::pair<uint16_t, std::string>> ranked;  // ranks 1.., the rest empty
  };
  std::vector<UsageRecord> twelve;
  // The counts rise in file order, so the records read last must push T1 and T2 out of the ten
  // ranks.
  for (int i = 1; i <= 12; ++i) twelve.push_back({"T" + std::to_string(i), static_cast<uint16_t>(i)});
  const std::vector<Case> cases = {
      {"5, 9, 5", {{"A", 5}, {"B", 9}, {"C", 5}}, {{9, "B"}, {5, "A"}, {5, "C"}}},
      {"ties go by file order", {{"A", 4}, {"B", 4}, {"C", 4}}, {{4, "A"}, {4, "B"}, {4, "C"}}},
      {"above 65000 left out", {{"X", 65001}, {"Y", 65000}, {"Z", 3}, {"W", 65535}}, {{65000, "Y"}, {3, "Z"}}},
      {"count 0 left out", {{"A", 0}, {"B", 2}, {"C", 0}}, {{2, "B"}}},
      {"empty title left out", {{"", 7}, {"A", 1}}, {{1, "A"}}},
      // The first record of a title to take a rank keeps its title from
      // every other rank.
      {"a title ranked once", {{"A", 3}, {"A", 8}, {"B", 5}}, {{5, "B"}, {3, "A"}}},
      {"only ten ranks",
       twelve,
       {{12, "T12"},
        {11, "T11"},
        {10, "T10"},
        {9, "T9"},
        {8, "T8"},
        {7, "T7"},
        {6, "T6"},
        {5, "T5"},
        {4, "T4"},
        {3, "T3"}}},
      {"no records", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TopTen ranks = select_top_ten(c.records);
    // Rank 0 isn't a real place: it holds the limit of 65000 and an empty title, and the real
    // ranks start at 1. A count equal to the limit still ranks, as Y does in the case above, while
    // 65001 doesn't.
    EXPECT_EQ(ranks[0].uses, 65000);
    EXPECT_EQ(ranks[0].title, "");
    for (size_t r = 1; r <= 10; ++r) {
      // The expected list counts from 0 and the ranks from 1, hence r - 1. Ranks past the end of
      // the list must hold 0 uses and an empty title, so with three titles ranks 4 to 10 are
      // checked as empty.
      std::pair<uint16_t, std::string> want = r <= c.ranked.size() ? c.ranked[r - 1] : std::make_pair(uint16_t{0}, "");
      EXPECT_EQ(std::make_pair(ranks[r].uses, ranks[r].title), want) << "rank " << r;
    }
  }
}

// Records 5, 9, 5, 0, 65001 and an empty title with 3 uses.
const std::vector<UsageRecord> kRecords = {{"Dragon", 5}, {"Bank", 9},     {"Inn", 5},
                                           {"Zero", 0},   {"Huge", 65001}, {"", 3}};

TEST_F(BulletinsTest, PlainBulletinsListEveryRecordAndTheRankedOnes) {
  // The usage bulletin keeps file order and drops nothing: the zero count, the count above 65000
  // and the empty title each get a row. The count is right-aligned in six columns, which leaves
  // one space before 65001.
  write_usage_bulletin(kRecords, "FA2");
  EXPECT_EQ(drive.read("BULL/ZOLTLOG1.ASC"),
            "\r\n"
            "  ZOLT's IGMs usage.\r\n" +
                kRule +
                "\r\n"
                "  Uses   IGM\r\n"
                "     5   Dragon\r\n"
                "     9   Bank\r\n"
                "     5   Inn\r\n"
                "     0   Zero\r\n"
                " 65001   Huge\r\n"
                "     3   \r\n");
  // From the same six records only three rows remain. Zero has no uses, Huge is above 65000 and
  // the last record has no title; Dragon comes before Inn at 5 uses because it stands first in the
  // file. Ranks without a title write no row.
  write_topten_bulletin(kRecords, "FA2");
  EXPECT_EQ(drive.read("BULL/ZOLTLOG2.ASC"),
            "\r\n"
            "  ZOLT's Top Ten IGMs.\r\n" +
                kRule +
                "\r\n"
                "  #    Uses IGM\r\n"
                "  1.      9 Bank\r\n"
                "  2.      5 Dragon\r\n"
                "  3.      5 Inn\r\n");
}

// The three characters are hexadecimal digits in either case: the first colours the headings, the
// second the odd rows and the third the even rows. For FA2, F is 15 (bold 37), A is 10 (bold 32)
// and 2 is plain 32.
TEST_F(BulletinsTest, AnsiBulletinsTakeTheirColoursFromTheSwitch) {
  struct Case {
    const char* colours;
    std::string head, odd, even;
  };
  const std::vector<Case> cases = {
      {"FA2", "\x1b[1m\x1b[37m", "\x1b[1m\x1b[32m", "\x1b[0m\x1b[32m"},  // the defaults
      {"EC4", "\x1b[1m\x1b[33m", "\x1b[1m\x1b[31m", "\x1b[0m\x1b[31m"},  // /1EC4
      {"ec4", "\x1b[1m\x1b[33m", "\x1b[1m\x1b[31m", "\x1b[0m\x1b[31m"},
      {"Z0g", "\x1b[0m\x1b[30m", "\x1b[0m\x1b[30m", "\x1b[0m\x1b[30m"},  // not hexadecimal digits: 0
  };
  // The rule under the title stays in colour 10 whatever the switch says, so it is built once
  // outside the loop.
  const std::string rule = "\x1b[1m\x1b[32m" + kRule + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours);
    write_usage_bulletin(kRecords, c.colours);
    EXPECT_EQ(drive.read("BULL/ZOLTLOG1.ANS"),
              "\x1b[2J\r\n" + c.head + "  ZOLT's IGMs usage.\r\n" + rule + c.head + "  Uses   IGM\r\n" + c.odd +
                  "     5   Dragon\r\n" + c.even + "     9   Bank\r\n" + c.odd + "     5   Inn\r\n" + c.even +
                  "     0   Zero\r\n" + c.odd + " 65001   Huge\r\n" + c.even + "     3   \r\n");
    write_topten_bulletin(kRecords, c.colours);
    EXPECT_EQ(drive.read("BULL/ZOLTLOG2.ANS"), "\x1b[2J\r\n" + c.head + "  ZOLT's Top Ten IGMs.\r\n" + rule + c.head +
                                                   "  #    Uses IGM\r\n" + c.odd + "  1.      9 Bank\r\n" + c.even +
                                                   "  2.      5 Dragon\r\n" + c.odd + "  3.      5 Inn\r\n");
  }
}

TEST_F(BulletinsTest, TenRanksAndLongFiles) {
  // 300 records, more than an 8-bit counter reaches: every one is listed.
  std::vector<UsageRecord> records;
  for (int i = 1; i <= 300; ++i) records.push_back({"IGM " + std::to_string(i), static_cast<uint16_t>(i)});
  write_usage_bulletin(records, "FA2");
  write_topten_bulletin(records, "FA2");
  EXPECT_EQ(count_lines("C:\\BULL\\ZOLTLOG1.ASC"), 304);
  EXPECT_EQ(read_line("C:\\BULL\\ZOLTLOG1.ASC", 304), "   300   IGM 300");
  EXPECT_EQ(count_lines("C:\\BULL\\ZOLTLOG2.ASC"), 14);
  EXPECT_EQ(read_line("C:\\BULL\\ZOLTLOG2.ASC", 5), "  1.    300 IGM 300");
  EXPECT_EQ(read_line("C:\\BULL\\ZOLTLOG2.ASC", 14), " 10.    291 IGM 291");
}

TEST_F(BulletinsTest, WriteBulletinsReadsTheUsageFile) {
  const std::vector<std::string> files = {"BULL/ZOLTLOG1.ASC", "BULL/ZOLTLOG1.ANS", "BULL/ZOLTLOG2.ASC",
                                          "BULL/ZOLTLOG2.ANS"};
  auto contents = [&] {
    std::vector<std::string> all;
    for (const std::string& f : files) all.push_back(drive.read(f));
    return all;
  };
  for (const std::string& f : files) drive.write(f, std::string(2000, 'o'));  // longer old bulletins
  drive.write_usage(kRecords);
  write_bulletins("FA2", "EC4");
  std::vector<std::string> written = contents();
  EXPECT_EQ(written[0].find("ooo"),
            std::string::npos);  // replaced, not appended to

  // Writing the same records directly must give the same four files. The differing colours show
  // that the first argument of write_bulletins goes to the usage bulletin and the second to the
  // top ten.
  write_usage_bulletin(kRecords, "FA2");
  write_topten_bulletin(kRecords, "EC4");
  EXPECT_EQ(written, contents());
}

// A run's end writes only the bulletins whose text changed: a visit
// without a launch leaves every file as it was (no file-changing call at
// all), a changed count rewrites the usage bulletin and, when the ranks
// move, the top ten; other colours rewrite the ANSI forms only.
struct RewriteCase {
  const char* name;
  std::vector<UsageRecord> records_after;
  // Only the usage bulletin's colours vary; the top ten is written with FA2 in both runs.
  const char* usage_colours_after;
  std::vector<bool> rewritten;  // ZOLTLOG1.ASC, .ANS, ZOLTLOG2.ASC, .ANS
};

class BulletinRewriteTest : public BulletinsTest, public ::testing::WithParamInterface<RewriteCase> {
 protected:
  // The file's identity on the system: a replacement is a new file.
  ino_t inode(const std::string& relative) const {
    struct stat st {};
    // A file that can't be found gives 0, so one that vanished between the two runs would count as
    // changed.
    return stat(drive.system_path(relative).c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_P(BulletinRewriteTest, RewritesOnlyTheBulletinsWhoseTextChanged) {
  const RewriteCase& c = GetParam();
  const std::vector<std::string> files = {"BULL/ZOLTLOG1.ASC", "BULL/ZOLTLOG1.ANS", "BULL/ZOLTLOG2.ASC",
                                          "BULL/ZOLTLOG2.ANS"};
  drive.write_usage(kRecords);
  write_bulletins("FA2", "FA2");
  std::vector<ino_t> before;
  for (const std::string& f : files) before.push_back(inode(f));
  drive.write_usage(c.records_after);
  // Read after the new usage file is written, so that the test's own write isn't counted as a
  // change made by write_bulletins.
  const int64_t changes = drive.system.fs->changes();
  write_bulletins(c.usage_colours_after, "FA2");
  bool any = false;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(inode(files[i]) != before[i], c.rewritten[i]);
    any = any || c.rewritten[i];
  }
  // The counter can only be compared when no bulletin is due for rewriting, since a replacement
  // changes files itself.
  if (!any) {
    EXPECT_EQ(drive.system.fs->changes(), changes);
  }
  // Whatever was or was not written, each file holds what a fresh writer
  // of the same records writes.
  std::vector<std::string> kept;
  for (const std::string& f : files) kept.push_back(drive.read(f));
  // Overwriting all four files makes each differ from its new text, so the next call has to write
  // every one afresh for the comparison.
  for (const std::string& f : files) drive.write(f, "old");
  write_bulletins(c.usage_colours_after, "FA2");
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(kept[i], drive.read(files[i])) << files[i];
}

// Huge going from 65001 to 65002 alters its usage row but stays above the ranking limit, so the
// top ten keeps its text. Inn going from 5 to 10 passes Bank's 9 and changes both bulletins. New
// colours leave the .ASC form alone because it carries none.
INSTANTIATE_TEST_SUITE_P(
    Changes, BulletinRewriteTest,
    ::testing::Values(RewriteCase{"nothing_changed", kRecords, "FA2", {false, false, false, false}},
                      RewriteCase{"a_count_below_the_top_ten_rows_changed",
                                  {{"Dragon", 5}, {"Bank", 9}, {"Inn", 5}, {"Zero", 0}, {"Huge", 65002}, {"", 3}},
                                  "FA2",
                                  {true, true, false, false}},
                      RewriteCase{"a_launch_moved_the_ranks",
                                  {{"Dragon", 5}, {"Bank", 9}, {"Inn", 10}, {"Zero", 0}, {"Huge", 65001}, {"", 3}},
                                  "FA2",
                                  {true, true, true, true}},
                      RewriteCase{"other_colours", kRecords, "EC4", {false, true, false, false}}),
    testing::CaseName());

TEST_F(BulletinsTest, NoUsageFileWritesBulletinsWithoutRows) {
  drive.write("BULL/ZOLTLOG1.ASC", "old");
  // Called without arguments, it uses colour 15 for the headings, as the F of FA2 does. Without a
  // usage file the old bulletin is still replaced, by one that ends after the column headings.
  write_bulletins();
  const std::string rule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";
  EXPECT_EQ(drive.read("BULL/ZOLTLOG1.ASC"), "\r\n  ZOLT's IGMs usage.\r\n" + rule + "\r\n  Uses   IGM\r\n");
  EXPECT_EQ(drive.read("BULL/ZOLTLOG2.ASC"), "\r\n  ZOLT's Top Ten IGMs.\r\n" + rule + "\r\n  #    Uses IGM\r\n");
  const std::string head = ansi_colour(15);
  EXPECT_EQ(drive.read("BULL/ZOLTLOG2.ANS"), "\x1b[2J\r\n" + head + "  ZOLT's Top Ten IGMs.\r\n" + ansi_colour(10) +
                                                 rule + "\r\n" + head + "  #    Uses IGM\r\n");
  EXPECT_TRUE(drive.exists("BULL/ZOLTLOG1.ANS"));
}

TEST_F(BulletinsTest, AMissingBulletinDirectoryIsARuntimeError) {
  // Replaces the names built by the fixture with a directory that was never made. The run ends at
  // ZOLTLOG1.ASC, the file named in the error.
  build_working_names("C:\\LORD", "C:\\ZOLT", "C:\\NOWHERE", 1);
  drive.write_usage(kRecords);
  EXPECT_EQ(drive.runtime_error_of([] { write_bulletins(); }),
            "Runtime error 3: cannot create C:\\NOWHERE\\ZOLTLOG1.ASC: No such "
            "file or directory");
}

}  // namespace
}  // namespace zolt
