/*
 * Checks a line counter for list texts by setting its results against a slower count built from
 * the line reader, and in the text cases also against numbers written by hand. The same bytes are
 * counted as a string, as a file long enough to cross a block edge, and through a second file that
 * keeps the count between calls. In the kept-count cases a first call creates that second file,
 * something may then alter either file, and two more calls must still give the count of the list
 * as it stands. The drive's change counter shows whether the call right after the alteration wrote
 * anything.
 */
#include "registry/list_count.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/case_name.h"
#include "support/util_drive.h"
#include "util/file_helpers.h"

namespace zolt {
namespace {

// The count as the line reader gives the lines, one by one: what the
// block counter must agree with.
ListCount count_of_lines(std::string_view bytes) {
  ListCount c;
  for (const std::string& line : text_lines(bytes)) {
    ++c.lines;
    // The empty test has to come first, because front() on an empty string is undefined. An empty
    // line or one starting with ';' still counts in lines, so "; note", "", "A", ";", "`2B" gives
    // 5 lines and 2 entry lines.
    if (!line.empty() && line.front() != ';') ++c.entry_lines;
  }
  return c;
}

struct CountCase {
  const char* name;
  std::string bytes;
  ListCount count;
};

class ListCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ListCountTest, CountsLinesAndEntryLinesAsTheLineReaderReadsThem) {
  const CountCase& c = GetParam();
  EXPECT_EQ(count_list_text(c.bytes), c.count);
  // The reference count is held to the same literal, so a mistake shared by both counters cannot
  // pass as agreement.
  EXPECT_EQ(count_of_lines(c.bytes), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ListCountTest,
    ::testing::Values(CountCase{"empty_file_is_one_empty_line", "", {1, 0}},
                      CountCase{"one_line_without_its_end", "GAME.BAT", {1, 1}},
                      CountCase{"crlf_lines", "GAME.BAT *\r\n`2Game\r\n", {2, 2}},
                      CountCase{"lf_lines", "GAME.BAT *\n`2Game\n", {2, 2}},
                      CountCase{"cr_lines", "GAME.BAT *\r`2Game\r", {2, 2}},
                      CountCase{"lf_cr_is_two_line_ends", "A\n\rB\r\n", {3, 2}},
                      CountCase{"comments_and_empty_lines_are_not_entries", "; note\r\n\r\nA\r\n;\r\n`2B\r\n", {5, 2}},
                      CountCase{"empty_lines_only", "\r\n\r\n", {2, 0}},
                      CountCase{"ctrl_z_ends_the_text",
                                "A\r\n`2B\r\n\x1a"
                                "C\r\n`2D\r\n",
                                {2, 2}},
                      CountCase{"ctrl_z_first_is_one_empty_line",
                                "\x1a"
                                "A\r\n",
                                {1, 0}},
                      CountCase{"ctrl_z_inside_a_line",
                                "A\r\nB\x1a"
                                "C\r\nD\r\n",
                                {2, 2}},
                      CountCase{"long_line_is_one_line", std::string(1000, 'x') + "\r\n`2T\r\n", {2, 2}}),
    testing::CaseName());

// A file read in blocks: line ends, Ctrl-Z and line starts on either side
// of a block's edge count as they do in one piece.
struct EdgeCase {
  const char* name;
  std::string around_edge;  // placed so that its middle is the block's edge
};

class ListFileCountTest : public ::testing::TestWithParam<EdgeCase> {
 protected:
  testing::UtilDrive drive;
};

TEST_P(ListFileCountTest, CountsAcrossBlockEdges) {
  // The cases straddle an edge only while this equals the block size the file counter reads with;
  // with another size they would still pass but test nothing special.
  constexpr size_t kBlock = 65536;
  const std::string& middle = GetParam().around_edge;
  std::string bytes;
  while (bytes.size() + 10 < kBlock - middle.size() / 2) bytes += "GAME.BAT\r\n";
  // The loop stops 1 to 10 bytes short of the target, and this fills the gap with an unfinished
  // line of x's. For a 2-byte middle the target is 65535: the loop ends at 65530, five x's follow,
  // and the middle's second byte is the first of the next block.
  bytes += std::string(kBlock - middle.size() / 2 - bytes.size(), 'x');
  bytes += middle;
  // Text after the edge shows that counting goes on in the second block, or, in the Ctrl-Z case,
  // that it has stopped there.
  bytes += "`2Last\r\n;end\r\n";
  // Guards the padding arithmetic, since a misplaced middle would leave the edge untested without
  // any failure.
  ASSERT_EQ(bytes.substr(kBlock - middle.size() / 2, middle.size()), middle);
  drive.write("LIST.ZLT", bytes);
  EXPECT_EQ(count_list_file("C:\\LIST.ZLT"), count_of_lines(bytes));
  EXPECT_EQ(count_list_file("C:\\LIST.ZLT"), count_list_text(bytes));
}

INSTANTIATE_TEST_SUITE_P(Edges, ListFileCountTest,
                         ::testing::Values(EdgeCase{"cr_lf_split", "\r\n"}, EdgeCase{"cr_then_entry", "\rA"},
                                           EdgeCase{"lf_then_comment", "\n;"}, EdgeCase{"cr_cr", "\r\r"},
                                           EdgeCase{"crlf_then_empty_line", "\r\n\r\n"},
                                           EdgeCase{"ctrl_z_after_the_edge",
                                                    "\r\n\x1a"
                                                    "A"}),
                         testing::CaseName());

// The count kept beside the list for the next start.
struct KeptCase {
  const char* name;
  std::function<void(testing::UtilDrive&)> between;  // what happens between two starts
  // Whether the first count after the change must alter the drive; false means the kept count was
  // taken as it stood.
  bool kept_file_rewritten;
};

class KeptCountTest : public ::testing::TestWithParam<KeptCase> {
 protected:
  testing::UtilDrive drive;
};

std::string list_of(int entries) {
  std::string text;
  for (int n = 1; n <= entries; ++n)
    text += "GAME" + std::to_string(n) + ".BAT *\r\n`2Game " + std::to_string(n) + "\r\n";
  return text;
}

TEST_P(KeptCountTest, TakesTheKeptCountOnlyForTheListItWasMadeFrom) {
  const KeptCase& c = GetParam();
  drive.write("LIST.ZLT", list_of(20) + ";end\r\n");
  // Twenty entries of two lines plus the comment give 41 lines and 40 entry lines. The last
  // argument of 0 lets the count of a list written a moment ago be kept, which the later steps
  // rely on.
  EXPECT_EQ(count_list_file_kept("C:\\LIST.ZLT", "C:\\LIST.CNT", 0), (ListCount{41, 40}));
  ASSERT_TRUE(drive.exists("LIST.CNT"));
  const std::string kept_before = drive.read("LIST.CNT");
  c.between(drive);
  // Taken after the change between the starts, so that only what the next count does can move the
  // number.
  const int64_t changes = drive.system.fs->changes();
  const std::string now = drive.read("LIST.ZLT");
  EXPECT_EQ(count_list_file_kept("C:\\LIST.ZLT", "C:\\LIST.CNT", 0), count_list_text(now));
  EXPECT_EQ(drive.system.fs->changes() != changes, c.kept_file_rewritten);
  // Whatever the kept file held, the next start takes the count of the list
  // as it is now.
  EXPECT_EQ(count_list_file_kept("C:\\LIST.ZLT", "C:\\LIST.CNT", 0), count_list_text(now));
  if (!c.kept_file_rewritten) {
    EXPECT_EQ(drive.read("LIST.CNT"), kept_before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, KeptCountTest,
    ::testing::Values(
        KeptCase{"unchanged_list", [](testing::UtilDrive&) {}, false},
        KeptCase{"lines_appended",
                 [](testing::UtilDrive& d) { d.write("LIST.ZLT", d.read("LIST.ZLT") + "MORE.BAT\r\n`2More\r\n"); },
                 true},
        KeptCase{"replaced_by_a_list_of_the_same_size",
                 [](testing::UtilDrive& d) {
                   std::string text = d.read("LIST.ZLT");
                   text[0] = ';';  // one entry line fewer, the same size
                   d.write("LIST.NEW", text);
                   // Renaming puts a different file of equal length under the list's name, so size
                   // alone cannot give the change away. The right count is now 41 lines and 39
                   // entry lines, and a stale 40 would fail.
                   std::filesystem::rename(d.system_path("LIST.NEW"), d.system_path("LIST.ZLT"));
                 },
                 true},
        KeptCase{"kept_file_cut_short",
                 [](testing::UtilDrive& d) {
                   std::string kept = d.read("LIST.CNT");
                   d.write("LIST.CNT", kept.substr(0, kept.size() - 5));
                 },
                 true},
        KeptCase{"kept_file_with_another_count",
                 [](testing::UtilDrive& d) {
                   std::string kept = d.read("LIST.CNT");
                   // Needs the line count to stand between spaces in the kept file; if it did not,
                   // find would give npos and replace would throw. The list itself is unchanged
                   // here, so the altered number has to be rejected from the kept file's own
                   // contents.
                   kept.replace(kept.find(" 41 "), 4, " 42 ");
                   d.write("LIST.CNT", kept);
                 },
                 true},
        KeptCase{"kept_file_gone", [](testing::UtilDrive& d) { std::filesystem::remove(d.system_path("LIST.CNT")); },
                 true}),
    testing::CaseName());

// A list changed a moment ago is counted but its count is not kept: a
// change within the timestamps' granularity could go unseen.
TEST(KeptCount, AListChangedJustNowIsNotKept) {
  testing::UtilDrive drive;
  drive.write("LIST.ZLT", list_of(3));
  // The same call with 0 as its last argument keeps the count of a fresh list; this large value
  // holds it back, while the returned count is still right.
  EXPECT_EQ(count_list_file_kept("C:\\LIST.ZLT", "C:\\LIST.CNT", int64_t{3600} * 1000), (ListCount{6, 6}));
  EXPECT_FALSE(drive.exists("LIST.CNT"));
}

}  // namespace
}  // namespace zolt
