#include "util/file_journal.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/fault_run.h"
#include "support/util_drive.h"

namespace zolt {
namespace {

using testing::CaseName;
using testing::UtilDrive;

constexpr const char* kJournal = "C:\\ZOLT\\ZOLT.JNL";
constexpr const char* kJournalFile = "ZOLT/ZOLT.JNL";

// One file of a group: its name below C:\ZOLT, what it holds before (nullopt:
// missing) and what the change makes of it (nullopt: removed).
struct FileState {
  const char* name;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

struct GroupCase {
  const char* name;
  std::vector<FileState> files;
};

const std::string kBig(5000, 'x');

const GroupCase kGroups[] = {
    {"two_files_replaced", {{"LIST.ZLT", "old list\r\n", kBig + "\r\n"}, {"LIST.DAT", "old lord\r\n", "new lord\r\n"}}},
    {"second_file_made", {{"LIST.ZLT", "old list\r\n", kBig}, {"NEW.DAT", std::nullopt, "made\r\n"}}},
    {"second_file_removed", {{"LIST.ZLT", "old list\r\n", kBig}, {"ZOLT.BAT", "loop\r\n", std::nullopt}}},
    {"three_files", {{"LIST.ZLT", "", kBig}, {"LIST.DAT", "a\r\n", "b\r\n"}, {"ZOLT.BAT", "loop\r\n", std::nullopt}}},
    // A journal line is LF-ended: bytes full of LFs, CRs and NULs and a
    // name-like line must come back as they were.
    {"bytes_that_look_like_journal_lines",
     {{"LIST.ZLT", "x", kBig}, {"LIST.DAT", "y", std::string("-\n0\nend 0\n\0\r\n", 13)}}},
};

std::string dos_name(const FileState& f) { return std::string("C:\\ZOLT\\") + f.name; }
std::string file_of(const FileState& f) { return std::string("ZOLT/") + f.name; }

class FileJournal : public ::testing::TestWithParam<GroupCase> {
 protected:
  void SetUp() override { put_before(); }

  // The directory holds the files as they were before, and nothing else
  // (no journal, no temporary a killed run left).
  void put_before() {
    std::filesystem::remove_all(drive.system_path("ZOLT"));
    drive.make_dir("ZOLT");
    for (const FileState& f : GetParam().files)
      if (f.before) drive.write(file_of(f), *f.before);
  }

  std::vector<FileChange> changes() const {
    std::vector<FileChange> out;
    for (const FileState& f : GetParam().files) out.push_back(FileChange{dos_name(f), f.after});
    return out;
  }

  std::optional<std::string> now(const FileState& f) const {
    if (!drive.exists(file_of(f))) return std::nullopt;
    return drive.read(file_of(f));
  }
  bool all_before() const {
    for (const FileState& f : GetParam().files)
      if (now(f) != f.before) return false;
    return true;
  }
  bool all_after() const {
    for (const FileState& f : GetParam().files)
      if (now(f) != f.after) return false;
    return true;
  }
  // Each file holds its old bytes or its new ones, none a part of either.
  void expect_each_file_whole() const {
    for (const FileState& f : GetParam().files)
      EXPECT_TRUE(now(f) == f.before || now(f) == f.after) << f.name << " holds something else";
  }

  UtilDrive drive;
};

TEST_P(FileJournal, MakesEveryChangeAndRemovesTheJournal) {
  change_files_together(kJournal, changes());
  EXPECT_TRUE(all_after());
  EXPECT_FALSE(drive.exists(kJournalFile));
  EXPECT_FALSE(testing::replacement_left(drive.system_path("ZOLT")));
  // Nothing is left to finish.
  EXPECT_EQ(finish_file_changes(kJournal).found, JournalReport::Found::Nothing);
  EXPECT_TRUE(all_after());
}

// The change is killed, or fails as on a full disk, at each of its
// file-changing calls in turn. What the next start's finish_file_changes
// leaves is always the whole group changed or none of it, without a
// journal; a failure (a run-time error) has already put back what it
// changed, unless it struck after a rename was made (the flush of its
// directory, or after every file had changed): the journal then stays for
// the next start to complete.
TEST_P(FileJournal, AnInterruptedChangeEndsAllDoneOrNoneDone) {
  for (const testing::Fault& fault : testing::kFaults) {
    SCOPED_TRACE(fault.name);
    bool saw_none = false;
    bool saw_all = false;
    int64_t k = 1;
    for (;; ++k) {
      SCOPED_TRACE("change " + std::to_string(k));
      ASSERT_LT(k, 100);
      put_before();
      const std::vector<FileChange> group = changes();
      const testing::FaultOutcome out = testing::run_with_fault(drive.system, drive.system_path(), "C:\\ZOLT", fault, k,
                                                                [&] { change_files_together(kJournal, group); });
      if (!out.fired) {
        EXPECT_TRUE(all_after());
        break;
      }
      EXPECT_EQ(out.killed, fault.kill);
      expect_each_file_whole();
      if (!fault.kill) {
        EXPECT_TRUE(out.ended);
        EXPECT_FALSE(testing::replacement_left(drive.system_path("ZOLT")));
        EXPECT_TRUE(all_before() || drive.exists(kJournalFile));
      }
      finish_file_changes(kJournal);
      EXPECT_FALSE(drive.exists(kJournalFile));
      const bool none = all_before();
      const bool all = all_after();
      EXPECT_TRUE(none || all);
      saw_none = saw_none || none;
      saw_all = saw_all || all;
      // Finishing again does nothing.
      EXPECT_EQ(finish_file_changes(kJournal).found, JournalReport::Found::Nothing);
      EXPECT_EQ(all_before(), none);
      EXPECT_EQ(all_after(), all);
    }
    EXPECT_TRUE(saw_none);
    if (fault.kill) {
      EXPECT_TRUE(saw_all) << "no kill struck after the commit point";
    }
    EXPECT_GT(k, static_cast<int64_t>(GetParam().files.size()) * 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, FileJournal, ::testing::ValuesIn(kGroups), CaseName());

// A journal left by a kill after the first file took its new bytes, with
// the files as the kill left them.
class LeftJournal : public ::testing::Test {
 protected:
  const FileState kFirst{"LIST.ZLT", "old list\r\n", kBig};
  const FileState kSecond{"LIST.DAT", "old lord\r\n", "new lord\r\n"};
  const FileState kThird{"NEW.DAT", std::nullopt, "made\r\n"};

  void SetUp() override {
    for (int64_t k = 1; k < 100; ++k) {
      std::filesystem::remove_all(drive.system_path("ZOLT"));
      drive.make_dir("ZOLT");
      for (const FileState* f : {&kFirst, &kSecond, &kThird})
        if (f->before) drive.write(file_of(*f), *f->before);
      const std::vector<FileChange> group{FileChange{dos_name(kFirst), kFirst.after},
                                          FileChange{dos_name(kSecond), kSecond.after},
                                          FileChange{dos_name(kThird), kThird.after}};
      const testing::FaultOutcome out =
          testing::run_with_fault(drive.system, drive.system_path(), "C:\\ZOLT", testing::kFaults[0], k,
                                  [&] { change_files_together(kJournal, group); });
      ASSERT_TRUE(out.killed);
      if (drive.exists(kJournalFile) && drive.read(file_of(kFirst)) == kBig) {
        journal = drive.read(kJournalFile);
        break;
      }
    }
    ASSERT_FALSE(journal.empty()) << "no kill left a journal after the commit point";
    ASSERT_EQ(drive.read(file_of(kSecond)), *kSecond.before);
    ASSERT_FALSE(drive.exists(file_of(kThird)));
  }

  UtilDrive drive;
  std::string journal;
};

TEST_F(LeftJournal, IsFinishedAndRemoved) {
  const JournalReport report = finish_file_changes(kJournal);
  EXPECT_EQ(report.found, JournalReport::Found::Whole);
  EXPECT_TRUE(report.committed);
  EXPECT_EQ(report.finished, (std::vector<std::string>{dos_name(kSecond), dos_name(kThird)}));
  EXPECT_TRUE(report.changed.empty());
  EXPECT_EQ(drive.read(file_of(kFirst)), *kFirst.after);
  EXPECT_EQ(drive.read(file_of(kSecond)), *kSecond.after);
  EXPECT_EQ(drive.read(file_of(kThird)), *kThird.after);
  EXPECT_FALSE(drive.exists(kJournalFile));
}

// A later file someone else changed since the journal was written holds
// neither its old nor its new bytes: it is left as they made it, and the
// rest finish.
TEST_F(LeftJournal, LeavesALaterFileChangedBySomeoneElse) {
  drive.write(file_of(kSecond), "the sysop's own\r\n");
  const JournalReport report = finish_file_changes(kJournal);
  EXPECT_TRUE(report.committed);
  EXPECT_EQ(report.changed, std::vector<std::string>{dos_name(kSecond)});
  EXPECT_EQ(report.finished, std::vector<std::string>{dos_name(kThird)});
  EXPECT_EQ(drive.read(file_of(kSecond)), "the sysop's own\r\n");
  EXPECT_EQ(drive.read(file_of(kThird)), *kThird.after);
  EXPECT_FALSE(drive.exists(kJournalFile));
}

// The first file changed by someone else: whether the change was made
// cannot be told, so nothing is finished.
TEST_F(LeftJournal, WithItsFirstFileChangedBySomeoneElseFinishesNothing) {
  drive.write(file_of(kFirst), "the sysop's own\r\n");
  const JournalReport report = finish_file_changes(kJournal);
  EXPECT_EQ(report.found, JournalReport::Found::Whole);
  EXPECT_FALSE(report.committed);
  EXPECT_EQ(report.changed, std::vector<std::string>{dos_name(kFirst)});
  EXPECT_TRUE(report.finished.empty());
  EXPECT_EQ(drive.read(file_of(kFirst)), "the sysop's own\r\n");
  EXPECT_EQ(drive.read(file_of(kSecond)), *kSecond.before);
  EXPECT_FALSE(drive.exists(file_of(kThird)));
  EXPECT_FALSE(drive.exists(kJournalFile));
}

// The first file put back as it was (by hand, say) before the finish: the
// change counts as never made, and the others stay as they are.
TEST_F(LeftJournal, WithItsFirstFileAsBeforeChangesNothing) {
  drive.write(file_of(kFirst), *kFirst.before);
  const JournalReport report = finish_file_changes(kJournal);
  EXPECT_EQ(report.found, JournalReport::Found::Whole);
  EXPECT_FALSE(report.committed);
  EXPECT_TRUE(report.changed.empty());
  EXPECT_EQ(drive.read(file_of(kFirst)), *kFirst.before);
  EXPECT_EQ(drive.read(file_of(kSecond)), *kSecond.before);
  EXPECT_FALSE(drive.exists(file_of(kThird)));
  EXPECT_FALSE(drive.exists(kJournalFile));
}

struct DamageCase {
  const char* name;
  std::string (*damage)(const std::string& journal);
};

const DamageCase kDamages[] = {
    {"last_byte_missing", [](const std::string& j) { return j.substr(0, j.size() - 1); }},
    {"cut_in_half", [](const std::string& j) { return j.substr(0, j.size() / 2); }},
    {"a_byte_changed",
     [](const std::string& j) {
       std::string d = j;
       d[d.size() / 2] = static_cast<char>(d[d.size() / 2] ^ 0x01);
       return d;
     }},
    {"a_byte_added", [](const std::string& j) { return j + "x"; }},
    {"empty", [](const std::string&) { return std::string(); }},
    {"someone_elses_file", [](const std::string&) { return std::string("ZOLT file journal 1\n1\nend 0\n"); }},
};

class DamagedJournal : public LeftJournal, public ::testing::WithParamInterface<DamageCase> {};

// A journal that is not whole as this program wrote it is not acted on:
// nothing in it is used, the files stay as they are, and it is removed.
TEST_P(DamagedJournal, IsRemovedUnused) {
  drive.write(kJournalFile, GetParam().damage(journal));
  const JournalReport report = finish_file_changes(kJournal);
  EXPECT_EQ(report.found, JournalReport::Found::Damaged);
  EXPECT_TRUE(report.finished.empty());
  EXPECT_EQ(drive.read(file_of(kFirst)), *kFirst.after);
  EXPECT_EQ(drive.read(file_of(kSecond)), *kSecond.before);
  EXPECT_FALSE(drive.exists(file_of(kThird)));
  EXPECT_FALSE(drive.exists(kJournalFile));
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedJournal, ::testing::ValuesIn(kDamages), CaseName());

}  // namespace
}  // namespace zolt
