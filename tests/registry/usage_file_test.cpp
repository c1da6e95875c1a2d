#include "registry/usage_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "registry/usage_drive.h"
#include "support/case_name.h"
#include "support/fault_run.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"

namespace zolt {
namespace {

using testing::usage_file_bytes;
using testing::usage_record_bytes;
using testing::UsageDrive;

class UsageFileTest : public ::testing::Test {
 protected:
  UsageDrive drive;
};

TEST_F(UsageFileTest, ARecordIsALengthByteTitleAndLittleEndianCount) {
  write_usage_record(1, {"Dragon's Lair", 0x1234});  // a missing file gets its header first
  std::string expected(83, '\0');
  expected += '\x0D';
  expected += "Dragon's Lair";
  expected += std::string(80 - 13, '\0');
  expected += "\x34\x12";
  EXPECT_EQ(drive.usage_bytes(), expected);

  write_usage_record(2, {std::string(81, 'x'), 65535});
  EXPECT_EQ(read_usage_record(2), (UsageRecord{std::string(80, 'x'), 65535}));
  EXPECT_EQ(usage_record_count(), 2);
}

TEST_F(UsageFileTest, ReadingTakesAtMostEightyTitleCharacters) {
  std::string record = usage_record_bytes(std::string(80, 'y'), 7);
  record[0] = static_cast<char>(200);
  drive.write("ZOLT/ZOLT.DAT", usage_record_bytes("", 0) + record);
  EXPECT_EQ(read_usage_record(1), (UsageRecord{std::string(80, 'y'), 7}));
}

TEST_F(UsageFileTest, ReadFailuresAreRuntimeErrors) {
  EXPECT_EQ(drive.runtime_error_of([] { read_usage_record(1); }),
            "Runtime error 2: cannot open C:\\ZOLT\\ZOLT.DAT: No such file or "
            "directory");
  drive.write_usage({{"A", 1}});
  EXPECT_EQ(drive.runtime_error_of([] { read_usage_record(2); }),
            "Runtime error 100: cannot read C:\\ZOLT\\ZOLT.DAT: record 2 is "
            "past the end of the file");
}

TEST_F(UsageFileTest, RecordCountLeavesOutHeaderAndPartialRecord) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no file
    int16_t count;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, 0},
      {"empty file", "", 0},
      {"header only", usage_file_bytes({}), 0},
      {"two records", usage_file_bytes({{"A", 1}, {"B", 2}}), 2},
      {"a partial record does not count", usage_file_bytes({{"A", 1}}) + std::string(40, 'z'), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete_file("ZOLT.DAT");
    if (c.bytes) drive.write("ZOLT/ZOLT.DAT", *c.bytes);
    EXPECT_EQ(usage_record_count(), c.count);
  }
}

TEST_F(UsageFileTest, CreateEmptiesTheFile) {
  drive.write_usage({{"A", 1}, {"B", 2}});
  create_usage_file();
  EXPECT_EQ(drive.usage_bytes(), usage_file_bytes({}));
}

TEST_F(UsageFileTest, AppendAddsOneUseAfterTheLastRecord) {
  drive.write_usage({{"A", 4}});
  EXPECT_EQ(append_usage_record("New IGM"), 2);
  EXPECT_EQ(drive.usage_bytes(), usage_file_bytes({{"A", 4}, {"New IGM", 1}}));
}

TEST_F(UsageFileTest, CountUseAddsToTheFirstMatchOrAppends) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    std::string title;
    std::vector<UsageRecord> after;
  };
  const std::string long_title(90, 't');
  const std::string cut_title(80, 't');
  const std::vector<Case> cases = {
      {"first launch ever", std::nullopt, "Dragon", {{"Dragon", 1}}},
      {"a stored title gains a use", usage_file_bytes({{"A", 3}, {"B", 7}}), "B", {{"A", 3}, {"B", 8}}},
      {"letter case makes another title", usage_file_bytes({{"dragon", 4}}), "Dragon", {{"dragon", 4}, {"Dragon", 1}}},
      {"65535 wraps to 0", usage_file_bytes({{"A", 65535}}), "A", {{"A", 0}}},
      {"the first of equal titles counts", usage_file_bytes({{"A", 1}, {"A", 5}}), "A", {{"A", 2}, {"A", 5}}},
      {"no match appends", usage_file_bytes({{"A", 1}}), "B", {{"A", 1}, {"B", 1}}},
      {"header only", usage_file_bytes({}), "X", {{"X", 1}}},
      {"an empty file gets a header", "", "X", {{"X", 1}}},
      {"a long title matches its stored cut", usage_file_bytes({{cut_title, 2}}), long_title, {{cut_title, 3}}},
      {"a long title is stored cut", std::nullopt, long_title, {{cut_title, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete_file("ZOLT.DAT");
    if (c.before) drive.write("ZOLT/ZOLT.DAT", *c.before);
    count_use(c.title);
    EXPECT_EQ(drive.usage_bytes(), usage_file_bytes(c.after));
    EXPECT_EQ(usage_record_count(), static_cast<int16_t>(c.after.size()));
  }
}

// The editor's saves and a failed launch's take-back work on the record as
// the file holds it when they run.
TEST_F(UsageFileTest, ChangesToTheRecordAsItIsNow) {
  struct Case {
    const char* what;
    std::vector<UsageRecord> before;
    std::function<bool()> change;  // true when it found its record
    bool found;
    std::vector<UsageRecord> after;
  };
  auto change = [](int32_t n, const char* shown, UsageChange c) {
    return [=] { return change_usage_record(n, shown, c).has_value(); };
  };
  const std::vector<UsageRecord> three = {{"A", 1}, {"B", 2}, {"C", 3}};
  const std::vector<Case> cases = {
      {"a title alone keeps the count",
       three,
       change(2, "B", {"Bee", std::nullopt}),
       true,
       {{"A", 1}, {"Bee", 2}, {"C", 3}}},
      {"a count alone keeps the title", three, change(2, "B", {std::nullopt, 7}), true, {{"A", 1}, {"B", 7}, {"C", 3}}},
      {"the record moved: found by its title",
       three,
       change(3, "B", {"Bee", std::nullopt}),
       true,
       {{"A", 1}, {"Bee", 2}, {"C", 3}}},
      {"the record past the end: found by its title",
       three,
       change(9, "C", {std::nullopt, 0}),
       true,
       {{"A", 1}, {"B", 2}, {"C", 0}}},
      {"the title is gone: nothing changes", three, change(2, "X", {"Bee", 5}), false, three},
      {"a title is cut to 80",
       three,
       change(1, "A", {std::string(90, 'a'), std::nullopt}),
       true,
       {{std::string(80, 'a'), 1}, {"B", 2}, {"C", 3}}},
      {"delete", three, [] { return delete_usage_record(2, "B"); }, true, {{"A", 1}, {"C", 3}}},
      {"delete drops the untitled records too",
       {{"A", 1}, {"", 4}, {"C", 3}},
       [] { return delete_usage_record(3, "C"); },
       true,
       {{"A", 1}}},
      {"delete of a moved record", three, [] { return delete_usage_record(1, "C"); }, true, {{"A", 1}, {"B", 2}}},
      {"delete of a title that is gone", three, [] { return delete_usage_record(2, "X"); }, false, three},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.write_usage(c.before);
    EXPECT_EQ(c.change(), c.found);
    EXPECT_EQ(drive.usage_bytes(), usage_file_bytes(c.after));
  }
}

TEST_F(UsageFileTest, DeletingTheLastRecordLeavesNoFile) {
  drive.write_usage({{"Only", 5}});
  EXPECT_TRUE(delete_usage_record(1, "Only"));
  EXPECT_FALSE(drive.exists("ZOLT/ZOLT.DAT"));
}

// The records as a count would leave them, for the bulletins written before
// the count is made: each case also counts in the file, and both agree.
TEST_F(UsageFileTest, ACountWorkedOutAheadIsTheCountMade) {
  struct Case {
    const char* what;
    std::vector<UsageRecord> before;
    std::string title;
    std::vector<UsageRecord> after;
  };
  const Case cases[] = {
      {"a listed title", {{"A", 1}, {"B", 2}}, "B", {{"A", 1}, {"B", 3}}},
      {"the first of two equal titles", {{"A", 1}, {"A", 5}}, "A", {{"A", 2}, {"A", 5}}},
      {"letter case counts", {{"a", 1}}, "A", {{"a", 1}, {"A", 1}}},
      {"a new title", {{"A", 1}}, "C", {{"A", 1}, {"C", 1}}},
      {"the first of all", {}, "A", {{"A", 1}}},
      {"65535 wraps", {{"A", 65535}}, "A", {{"A", 0}}},
      {"a title cut to 80", {}, std::string(90, 't'), {{std::string(80, 't'), 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(with_use_counted(c.before, c.title), c.after);
    drive.write_usage(c.before);
    count_use(c.title);
    EXPECT_EQ(drive.usage_bytes(), usage_file_bytes(c.after));
  }
}

TEST_F(UsageFileTest, CountUseNeverSearchesTheHeader) {
  const std::string header = usage_record_bytes("A", 9);
  drive.write("ZOLT/ZOLT.DAT", header + usage_record_bytes("B", 1));
  count_use("A");
  EXPECT_EQ(drive.usage_bytes(), header + usage_record_bytes("B", 1) + usage_record_bytes("A", 1));
}

TEST_F(UsageFileTest, CompactionDropsUntitledAndPartialRecords) {
  struct Case {
    const char* what;
    std::optional<std::string> before;              // nullopt: no file
    std::optional<std::vector<UsageRecord>> after;  // nullopt: no file remains
  };
  const std::vector<Case> cases = {
      {"records 2 and 4 empty", usage_file_bytes({{"A", 1}, {"", 0}, {"C", 3}, {"", 7}, {"E", 5}, {"F", 0}}),
       std::vector<UsageRecord>{{"A", 1}, {"C", 3}, {"E", 5}, {"F", 0}}},
      {"nothing to drop", usage_file_bytes({{"A", 65535}, {"B", 2}}), std::vector<UsageRecord>{{"A", 65535}, {"B", 2}}},
      {"every title empty", usage_file_bytes({{"", 4}, {"", 5}}), std::nullopt},
      {"header only", usage_file_bytes({}), std::nullopt},
      {"no usage file", std::nullopt, std::nullopt},
      {"a partial record is dropped", usage_file_bytes({{"A", 1}}) + std::string(40, 'z'),
       std::vector<UsageRecord>{{"A", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_usage_working_name("ZOLT.DAT");
    delete_file("ZOLT.DAT");
    if (c.before) drive.write("ZOLT/ZOLT.DAT", *c.before);
    drive.write("ZOLT/ZOLT.TMP", "stale");
    compact_usage_file();
    if (c.after) {
      EXPECT_EQ(drive.usage_bytes(), usage_file_bytes(*c.after));
    } else {
      EXPECT_FALSE(drive.exists("ZOLT/ZOLT.DAT"));
    }
    // A file of this name that the compaction did not write is left alone.
    EXPECT_EQ(drive.read("ZOLT/ZOLT.TMP"), "stale");
    EXPECT_FALSE(drive.exists("ZOLT/" + replacement_name("ZOLT.DAT")));
    EXPECT_EQ(usage_working_name(), "C:\\ZOLT\\ZOLT.DAT");
  }
}

// The working name starts relative and becomes the program directory's
// full name; the temporary is built from the bare names on every call. The
// second compaction runs after the current directory has moved away.
TEST_F(UsageFileTest, TwoCompactionsWorkOnTheProgramDirectorysFiles) {
  drive.write_usage({{"A", 1}, {"", 0}, {"C", 3}});
  EXPECT_EQ(usage_working_name(), "ZOLT.DAT");
  compact_usage_file();
  EXPECT_EQ(drive.usage_bytes(), usage_file_bytes({{"A", 1}, {"C", 3}}));

  ASSERT_TRUE(drive.fs().change_dir("C:\\").ok());
  write_usage_record(1, {"", 0});
  compact_usage_file();
  EXPECT_EQ(drive.usage_bytes(), usage_file_bytes({{"C", 3}}));
  EXPECT_EQ(usage_working_name(), "C:\\ZOLT\\ZOLT.DAT");
  EXPECT_FALSE(drive.exists("ZOLT/ZOLT.TMP"));
  EXPECT_FALSE(drive.exists("ZOLT.DAT"));
  EXPECT_FALSE(drive.exists("ZOLT.TMP"));
}

TEST_F(UsageFileTest, ReadUsageRecords) {
  EXPECT_EQ(read_usage_records(), std::nullopt);
  drive.write_usage({{"A", 1}, {"", 0}, {"C", 3}});
  EXPECT_EQ(read_usage_records(), (std::vector<UsageRecord>{{"A", 1}, {"", 0}, {"C", 3}}));
}

// The bulletins' read of the usage file is a look: another node's look
// (a read lock the test holds on its own description) does not hold it up;
// a count (a write lock) does, until it is let go.
TEST_F(UsageFileTest, TheReadIsHeldUpByACountNotByAnotherLook) {
  drive.write_usage({{"A", 1}, {"C", 3}});
  struct Case {
    const char* name;
    short lock;
    bool waits;
  };
  for (const Case& c : {Case{"another_look", F_RDLCK, false}, Case{"a_count", F_WRLCK, true}}) {
    SCOPED_TRACE(c.name);
    const int other = open(drive.system_path("ZOLT/ZOLT.DAT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock fl {};
    fl.l_type = c.lock;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &fl), 0);
    std::future<std::optional<std::vector<UsageRecord>>> read = std::async(std::launch::async, read_usage_records);
    const bool done_at_once =
        read.wait_for(std::chrono::milliseconds(c.waits ? 300 : 10000)) == std::future_status::ready;
    EXPECT_EQ(done_at_once, !c.waits);
    close(other);  // the other node is done
    EXPECT_EQ(read.get(), (std::vector<UsageRecord>{{"A", 1}, {"C", 3}}));
  }
}

// A compaction that runs out of space (a file size limit in a child, with
// SIGXFSZ ignored, so writes come back short) ends with a run-time error
// and leaves the usage file exactly as it was, with no temporary behind.
TEST_F(UsageFileTest, AFullDiskDuringCompactionKeepsTheUsageFile) {
  std::vector<UsageRecord> records;
  for (int i = 0; i < 8; ++i) records.push_back({i % 3 == 1 ? "" : "IGM " + std::to_string(i), uint16_t(100 + i)});
  drive.write_usage(records);
  const std::string before = drive.usage_bytes();

  pid_t child = drive.fork_child([] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{rlim_t{3} * 83, rlim_t{3} * 83};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    compact_usage_file();
    return 0;
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(UsageDrive::exit_code_of(child), 100);  // ended by a run-time error
  EXPECT_EQ(drive.usage_bytes(), before);
  EXPECT_FALSE(drive.exists("ZOLT/ZOLT.TMP"));

  // With room again the same file compacts.
  compact_usage_file();
  std::vector<UsageRecord> kept;
  for (const UsageRecord& r : records)
    if (!r.title.empty()) kept.push_back(r);
  EXPECT_EQ(drive.usage_bytes(), usage_file_bytes(kept));
}

// Eight nodes count 500 uses each over overlapping titles, every one of
// them new at first, so appends race as well as increments. The lock must
// keep every use and make each title once.
TEST_F(UsageFileTest, NodesCountingAtOnceLoseNoUse) {
  constexpr int kNodes = 8;
  constexpr int kUsesEach = 500;
  const std::vector<std::string> titles = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"};
  auto title_of = [&](int node, int k) { return titles[static_cast<size_t>(node * 3 + k) % titles.size()]; };

  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    pid_t child = drive.fork_child([&, node] {
      for (int k = 0; k < kUsesEach; ++k) count_use(title_of(node, k));
      return 0;
    });
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  for (pid_t child : children) EXPECT_EQ(UsageDrive::exit_code_of(child), 0);

  std::map<std::string, int> expected;
  for (int node = 0; node < kNodes; ++node)
    for (int k = 0; k < kUsesEach; ++k) ++expected[title_of(node, k)];
  std::optional<std::vector<UsageRecord>> records = read_usage_records();
  ASSERT_TRUE(records);
  std::map<std::string, int> counted;
  int total = 0;
  for (const UsageRecord& r : *records) {
    EXPECT_EQ(counted.count(r.title), 0u) << r.title << " twice";
    counted[r.title] = r.uses;
    total += r.uses;
  }
  EXPECT_EQ(total, kNodes * kUsesEach);
  EXPECT_EQ(counted, expected);
}

// ---------------------------------------------------------------------------
// Each operation that changes the usage file fails or is killed before each
// of its file-changing calls in turn. The file is whole at every such
// moment (a header and whole records) and holds either what it held before
// or what the operation makes of it, so no use is lost beyond the one in
// flight; an ordinary count afterwards counts.

struct UsageFileChange {
  const char* name;
  std::optional<std::vector<UsageRecord>> before;  // nullopt: no usage file
  std::function<void()> change;
  std::optional<std::vector<UsageRecord>> after;  // nullopt: no usage file remains
};

const std::vector<UsageRecord> kThreeUsed = {{"A", 1}, {"", 0}, {"C", 3}};

const UsageFileChange kUsageChanges[] = {
    {"count_of_a_listed_igm", kThreeUsed, [] { count_use("C"); },
     std::vector<UsageRecord>{{"A", 1}, {"", 0}, {"C", 4}}},
    {"count_of_a_new_igm", kThreeUsed, [] { count_use("D"); },
     std::vector<UsageRecord>{{"A", 1}, {"", 0}, {"C", 3}, {"D", 1}}},
    {"first_count_of_all", std::nullopt, [] { count_use("A"); }, std::vector<UsageRecord>{{"A", 1}}},
    {"editor_save", kThreeUsed,
     [] {
       write_usage_record(2, {"Renamed", 9});
     },
     std::vector<UsageRecord>{{"A", 1}, {"Renamed", 9}, {"C", 3}}},
    {"compaction", kThreeUsed, [] { compact_usage_file(); }, std::vector<UsageRecord>{{"A", 1}, {"C", 3}}},
    {"editor_change_of_one_field", kThreeUsed,
     [] {
       change_usage_record(3, "C", {std::nullopt, 9});
     },
     std::vector<UsageRecord>{{"A", 1}, {"", 0}, {"C", 9}}},
    {"editor_delete", kThreeUsed, [] { delete_usage_record(1, "A"); }, std::vector<UsageRecord>{{"C", 3}}},
    {"compaction_of_untitled_records", std::vector<UsageRecord>{{"", 4}}, [] { compact_usage_file(); }, std::nullopt},
};

struct InterruptedUsage {
  const char* name;
  const UsageFileChange* change;
  testing::Fault fault;
};

std::vector<InterruptedUsage> interrupted_usage_cases() {
  std::vector<InterruptedUsage> cases;
  static std::vector<std::string> names;
  names.reserve(std::size(kUsageChanges) * std::size(testing::kFaults));
  for (const UsageFileChange& change : kUsageChanges)
    for (const testing::Fault& fault : testing::kFaults) {
      names.push_back(std::string(change.name) + "_" + fault.name);
      cases.push_back({names.back().c_str(), &change, fault});
    }
  return cases;
}

class InterruptedUsageTest : public UsageFileTest, public ::testing::WithParamInterface<InterruptedUsage> {
 protected:
  std::optional<std::string> file() const {
    if (!drive.exists("ZOLT/ZOLT.DAT")) return std::nullopt;
    return drive.usage_bytes();
  }
  static std::optional<std::string> bytes_of(const std::optional<std::vector<UsageRecord>>& records) {
    if (!records) return std::nullopt;
    return usage_file_bytes(*records);
  }
};

TEST_P(InterruptedUsageTest, TheFileStaysWhole) {
  const InterruptedUsage& c = GetParam();
  int64_t k = 1;
  for (;; ++k) {
    SCOPED_TRACE("change " + std::to_string(k));
    ASSERT_LT(k, 100);
    set_usage_working_name("ZOLT.DAT");
    std::filesystem::remove(drive.system_path("ZOLT/ZOLT.DAT"));
    if (c.change->before) drive.write_usage(*c.change->before);
    testing::FaultOutcome out =
        testing::run_with_fault(drive.system, drive.system_path(), "C:\\ZOLT", c.fault, k, c.change->change);
    if (!out.fired) break;
    EXPECT_EQ(out.killed, c.fault.kill);
    const std::optional<std::string> now = file();
    // A file that was missing may have been made, with its header alone, so
    // that it could be locked: no records, as before.
    const bool made_empty = !c.change->before && now == usage_file_bytes({});
    EXPECT_TRUE(now == bytes_of(c.change->before) || now == bytes_of(c.change->after) || made_empty)
        << (now ? std::to_string(now->size()) + " bytes" : std::string("no file"));
    if (!c.fault.kill) {
      EXPECT_FALSE(testing::replacement_left(drive.system_path("ZOLT")));
    }

    const int16_t records = usage_record_count();
    int32_t a_uses = 0;
    for (int32_t i = 1; i <= records; ++i) {
      const UsageRecord r = read_usage_record(i);
      if (r.title == "A") a_uses = r.uses;
    }
    count_use("A");
    bool counted = false;
    for (int32_t i = 1; i <= usage_record_count(); ++i) {
      const UsageRecord r = read_usage_record(i);
      if (r.title == "A") counted = r.uses == a_uses + 1;
    }
    EXPECT_TRUE(counted);
  }
  EXPECT_GE(k, 2);
}

INSTANTIATE_TEST_SUITE_P(EachChange, InterruptedUsageTest, ::testing::ValuesIn(interrupted_usage_cases()),
                         testing::CaseName());

}  // namespace
}  // namespace zolt
