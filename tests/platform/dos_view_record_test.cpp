// The record of a large directory that one run leaves for the next
// (DosView::keep_directory_record): while the directory is unchanged, a
// later run answers a missing name, a name only a case twin reaches and
// the directory's temporaries without reading it; any change, or a record
// that is not whole, reads it as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos_view.h"
#include "support/case_name.h"
#include "support/directory_age.h"
#include "support/temp_drive.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::CaseName;
using testing::TempDrive;
using testing::wait_until_unchanged_for;

constexpr const char* kRecord = "C:\\ZOLT\\DOOR.REC";
constexpr int64_t kSettleMs = 30;
constexpr int64_t kLongMargin = 3600000;

struct RecordCase {
  const char* name;
  std::vector<const char*> there;                 // files in DOOR before the first run reads it
  int64_t settle_ms;                              // the first run's settle margin
  std::function<void(const TempDrive&)> between;  // done after the first run
  const char* looked_up;                          // the DOS name the later run looks up
  const char* reached;                            // the system name it reaches in DOOR, or nullptr
  int64_t reads;                                  // the later run's directory reads
};

const RecordCase kCases[] = {
    {"missing_name_unchanged", {}, kSettleMs, {}, "C:\\DOOR\\ZT1.SEM", nullptr, 0},
    {"lower_case_twin", {"zt1.sem"}, kSettleMs, {}, "C:\\DOOR\\ZT1.SEM", "zt1.sem", 0},
    {"mixed_case_twin", {"Zt1.Sem"}, kSettleMs, {}, "C:\\DOOR\\ZT1.SEM", "Zt1.Sem", 0},
    // Of several twins the first in byte order, as a whole listing gives it.
    {"mixed_and_lower_twins", {"zt1.sem", "Zt1.Sem"}, kSettleMs, {}, "C:\\DOOR\\ZT1.SEM", "Zt1.Sem", 0},
    {"upper_twin_of_a_lower_name", {"ZT1.SEM"}, kSettleMs, {}, "C:\\DOOR\\zt1.sem", "ZT1.SEM", 0},
    {"twin_made_since",
     {},
     kSettleMs,
     [](const TempDrive& d) { d.write("DOOR/Zt1.Sem", "made by another node"); },
     "C:\\DOOR\\ZT1.SEM",
     "Zt1.Sem",
     1},
    {"recorded_twin_removed_since",
     {"Zt1.Sem"},
     kSettleMs,
     [](const TempDrive& d) { fs::remove(d.system_path("DOOR/Zt1.Sem")); },
     "C:\\DOOR\\ZT1.SEM",
     nullptr,
     1},
    {"record_not_whole",
     {"Zt1.Sem"},
     kSettleMs,
     [](const TempDrive& d) {
       std::fstream f(d.system_path("ZOLT/DOOR.REC"), std::ios::in | std::ios::out | std::ios::binary);
       f.seekp(30);
       f.put('#');
     },
     "C:\\DOOR\\ZT1.SEM",
     "Zt1.Sem",
     1},
    {"record_cut_short",
     {},
     kSettleMs,
     [](const TempDrive& d) { fs::resize_file(d.system_path("ZOLT/DOOR.REC"), 40); },
     "C:\\DOOR\\ZT1.SEM",
     nullptr,
     1},
    {"read_before_it_settled", {"Zt1.Sem"}, kLongMargin, {}, "C:\\DOOR\\ZT1.SEM", "Zt1.Sem", 1},
};

class RecordTest : public ::testing::TestWithParam<RecordCase> {
 protected:
  TempDrive drive;
};

TEST_P(RecordTest, ALaterRunReadsTheDirectoryOnlyWhenTheRecordDoesNotHold) {
  const RecordCase& c = GetParam();
  drive.make_dir("ZOLT");
  for (int i = 0; i < 200; ++i) drive.write("DOOR/F" + std::to_string(i) + ".TXT", "");
  for (const char* name : c.there) drive.write(std::string("DOOR/") + name, "there");
  ASSERT_TRUE(wait_until_unchanged_for(drive.system_path("DOOR"), 2 * kSettleMs));
  std::optional<std::string> whole_answer;
  {
    DosView first({{'C', drive.system_path()}});
    first.set_listing_settle_ms(c.settle_ms);
    ASSERT_TRUE(first.keep_directory_record("C:\\DOOR", kRecord));
    ASSERT_EQ(first.get_attributes("C:\\DOOR\\NONE.TXT").code, dos_error::kFileNotFound);  // DOOR read whole
    ASSERT_EQ(first.directory_reads(), 1);
    if (first.get_attributes(c.looked_up).ok()) whole_answer = first.system_path(c.looked_up);
  }
  if (c.between) c.between(drive);
  DosView later({{'C', drive.system_path()}});
  ASSERT_TRUE(later.use_directory_record(kRecord));
  const bool found = later.get_attributes(c.looked_up).ok();
  EXPECT_EQ(later.directory_reads(), c.reads);
  const std::optional<std::string> reached = later.system_path(c.looked_up);
  EXPECT_EQ(found, c.reached != nullptr);
  if (c.reached) {
    EXPECT_EQ(reached, drive.system_path(std::string("DOOR/") + c.reached));
  }
  // Unchanged, the record gives what the first run's whole listing gave.
  if (!c.between && c.reached) {
    EXPECT_EQ(reached, whole_answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordTest, ::testing::ValuesIn(kCases), CaseName());

class RecordNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.make_dir("ZOLT");
    for (int i = 0; i < 200; ++i) drive.write("DOOR/F" + std::to_string(i) + ".TXT", "");
    drive.write("DOOR/~Z00FFFF.$$$", "a killed run's");
    drive.write("DOOR/3RDPARTY.DAT", "list");
    ASSERT_TRUE(wait_until_unchanged_for(drive.system_path("DOOR"), 2 * kSettleMs));
    DosView first({{'C', drive.system_path()}});
    first.set_listing_settle_ms(kSettleMs);
    ASSERT_TRUE(first.keep_directory_record("C:\\DOOR", kRecord));
    ASSERT_EQ(first.get_attributes("C:\\DOOR\\NONE.TXT").code, dos_error::kFileNotFound);
  }
  TempDrive drive;
};

TEST_F(RecordNamesTest, TheTemporariesComeFromTheRecordWithoutARead) {
  DosView later({{'C', drive.system_path()}});
  ASSERT_TRUE(later.use_directory_record(kRecord));
  DosResult<std::vector<std::string>> known = later.known_names("C:\\DOOR\\~Z*.$$$");
  ASSERT_TRUE(known.ok());
  EXPECT_EQ(known.value, std::vector<std::string>{"~Z00FFFF.$$$"});
  EXPECT_EQ(later.directory_reads(), 0);
  // Made since: the record, however old, is still what is known without a
  // read (a temporary made since has its writer at work).
  drive.write("DOOR/~Z00FFFE.$$$", "another");
  known = later.known_names("C:\\DOOR\\~Z*.$$$");
  ASSERT_TRUE(known.ok());
  EXPECT_EQ(known.value, std::vector<std::string>{"~Z00FFFF.$$$"});
  EXPECT_EQ(later.directory_reads(), 0);
  // The ordinary search reads it and finds both.
  DosResult<std::vector<std::string>> kept = later.kept_names("C:\\DOOR\\~Z*.$$$");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.value, (std::vector<std::string>{"~Z00FFFE.$$$", "~Z00FFFF.$$$"}));
  EXPECT_EQ(later.directory_reads(), 1);
}

TEST_F(RecordNamesTest, WithoutARecordNothingIsKnownWithoutARead) {
  DosView later({{'C', drive.system_path()}});
  DosResult<std::vector<std::string>> known = later.known_names("C:\\DOOR\\~Z*.$$$");
  ASSERT_TRUE(known.ok());
  EXPECT_TRUE(known.value.empty());
  EXPECT_EQ(later.directory_reads(), 0);
}

TEST_F(RecordNamesTest, AOneNameSearchThatAKeptListingWillDoIsALookup) {
  DosView later({{'C', drive.system_path()}});
  ASSERT_TRUE(later.use_directory_record(kRecord));
  EXPECT_EQ(later.find_kept("C:\\DOOR\\3RDPARTY.LCK", dos_attr::kAnyEntry).code, dos_error::kNoMoreFiles);
  DosResult<std::vector<DosDirEntry>> list = later.find_kept("C:\\DOOR\\3rdparty.dat", dos_attr::kAnyEntry);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0].name, "3RDPARTY.DAT");
  EXPECT_EQ(list.value[0].system_name, "3RDPARTY.DAT");
  EXPECT_EQ(list.value[0].size, 4);
  EXPECT_EQ(later.directory_reads(), 0);
  // Changed since (by this view too): the record still answers, however old.
  ASSERT_TRUE(later.remove_file("C:\\DOOR\\F0.TXT").ok());
  drive.write("DOOR/3rdparty.lck", "an earlier release's");
  list = later.find_kept("C:\\DOOR\\3RDPARTY.LCK", dos_attr::kAnyEntry);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value[0].system_name, "3rdparty.lck");
  EXPECT_EQ(later.find_kept("C:\\DOOR\\NONE.LCK", dos_attr::kAnyEntry).code, dos_error::kNoMoreFiles);
  EXPECT_EQ(later.directory_reads(), 0);
  // Without a record the search reads the directory.
  DosView without({{'C', drive.system_path()}});
  EXPECT_EQ(without.find_kept("C:\\DOOR\\NONE.LCK", dos_attr::kAnyEntry).code, dos_error::kNoMoreFiles);
  EXPECT_EQ(without.directory_reads(), 1);
}

// The recorded directory read for a lookup keeps only what its record
// holds; every name is still found, in any case, and a search still sees
// every entry.
TEST_F(RecordNamesTest, TheRecordedDirectoryReadForALookupStillFindsEveryName) {
  drive.write("DOOR/Mixed.Txt", "m");
  drive.write("DOOR/lower.txt", "l");
  DosView view({{'C', drive.system_path()}});
  ASSERT_TRUE(view.keep_directory_record("C:\\DOOR", kRecord));
  ASSERT_EQ(view.get_attributes("C:\\DOOR\\NONE.TXT").code, dos_error::kFileNotFound);
  ASSERT_EQ(view.directory_reads(), 1);
  for (const auto& [dos, system] :
       {std::pair{"C:\\DOOR\\F7.TXT", "F7.TXT"}, std::pair{"C:\\DOOR\\f7.txt", "F7.TXT"},
        std::pair{"C:\\DOOR\\MIXED.TXT", "Mixed.Txt"}, std::pair{"C:\\DOOR\\LOWER.TXT", "lower.txt"},
        std::pair{"C:\\DOOR\\~Z00FFFF.$$$", "~Z00FFFF.$$$"}}) {
    SCOPED_TRACE(dos);
    EXPECT_TRUE(view.get_attributes(dos).ok());
    EXPECT_EQ(view.system_path(dos), drive.system_path(std::string("DOOR/") + system));
  }
  EXPECT_EQ(view.directory_reads(), 1);
  DosResult<std::vector<DosDirEntry>> all = view.find("C:\\DOOR\\*.TXT", 0);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value.size(), 202u);
}

TEST_F(RecordNamesTest, ARecordIsNotKeptInTheDirectoryItIsOf) {
  DosView view({{'C', drive.system_path()}});
  EXPECT_FALSE(view.keep_directory_record("C:\\DOOR", "C:\\DOOR\\DOOR.REC"));
  EXPECT_FALSE(view.keep_directory_record("C:\\NONE", kRecord));
}

}  // namespace
}  // namespace zolt
