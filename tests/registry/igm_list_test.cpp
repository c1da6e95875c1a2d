#include "registry/igm_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "registry/registry_layer.h"
#include "registry/working_files.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/fault_run.h"
#include "util/program_end.h"

namespace zolt {
namespace {

using testing::DoorTest;

constexpr const char* kDat = "LORD/3RDPARTY.DAT";
constexpr const char* kTmp = "LORD/3RDPARTY.TMP";
constexpr const char* kZlt = "ZOLT/3RDPARTY.ZLT";

const std::string kHubCommand = "C:\\ZOLT\\ZOLT.BAT * C:\\LORD\\";
const std::string kHubTitle = "`1ZOLT`2 pathways to many other exciting places.";

using Lines = std::vector<std::string>;

std::string text(const Lines& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string command_of(int n) { return "C:\\DOORS\\IGM" + std::to_string(n) + ".BAT *"; }
std::string title_of(int n) { return "`2Game " + std::to_string(n); }

// Entries first..last, two lines each.
Lines entries(int first, int last) {
  Lines lines;
  for (int n = first; n <= last; ++n) lines = lines + Lines{command_of(n), title_of(n)};
  return lines;
}

const Lines kHubEntry = {kHubCommand, kHubTitle};

class IgmListTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    reset_registry_layer();
    drive.make_dir("LORD");
    drive.make_dir("ZOLT");
    build_working_names("C:\\LORD", "C:\\ZOLT", "", 1);
  }
  void TearDown() override {
    reset_registry_layer();
    DoorTest::TearDown();
  }

  void put(const char* file, const std::optional<std::string>& bytes) {
    if (bytes) drive.write(file, *bytes);
  }
  // The bytes of a file, or nullopt when it does not exist.
  std::optional<std::string> contents(const char* file) const {
    if (!drive.exists(file)) return std::nullopt;
    return drive.read(file);
  }

  // Runs rebalance_igm_list in a forked process with its own view of the
  // drive, files limited to `file_limit` bytes (-1: no limit); gives the
  // child's exit status: 0 for state 16, 1 for another state, 3 when the run
  // ended through the run-time error exit. With a start pipe the child waits
  // until every write end is closed.
  int rebalance_in_child(int keep, long file_limit, const int* start_pipe = nullptr) {
    pid_t child = fork();
    if (child != 0) return child;
    if (start_pipe) {
      close(start_pipe[1]);
      char c;
      while (read(start_pipe[0], &c, 1) > 0) {
      }
    }
    if (file_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(file_limit), static_cast<rlim_t>(file_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(5);
    }
    DosView view({{'C', drive.system_path()}});
    System system = drive.system;
    system.fs = &view;
    set_util_system(system);
    try {
      _exit(rebalance_igm_list(keep, 16) == 16 ? 0 : 1);
    } catch (const ProgramEnd&) {
      _exit(3);
    } catch (...) {
      _exit(4);
    }
  }

  static int exit_status(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

// ---------------------------------------------------------------------------
// State 15: the move of surplus entries and the count of the hub's list.

struct MoveCase {
  const char* name;
  int keep;
  std::string dat;                 // LORD's list before
  std::optional<std::string> zlt;  // the hub's list before (nullopt: none)
  std::string dat_after;
  std::optional<std::string> zlt_after;
  int32_t zlt_lines;
  int32_t zlt_entry_lines;
};

class MoveTest : public IgmListTest, public ::testing::WithParamInterface<MoveCase> {};

// Every case runs twice: a second start must find nothing more to move.
TEST_P(MoveTest, MovesSurplusEntriesOnce) {
  const MoveCase& c = GetParam();
  put(kDat, c.dat);
  put(kZlt, c.zlt);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    reset_igm_list();
    EXPECT_EQ(rebalance_igm_list(c.keep, 16), 16);
    EXPECT_EQ(contents(kDat), c.dat_after);
    EXPECT_EQ(contents(kZlt), c.zlt_after);
    EXPECT_FALSE(drive.exists(kTmp));
    EXPECT_EQ(igm_list().zlt_lines, c.zlt_lines);
    EXPECT_EQ(igm_list().zlt_entry_lines, c.zlt_entry_lines);
  }
}

const std::string kLongKept = kHubCommand + std::string(100, 'k');
const std::string kLongMoved = "C:\\DOORS\\LONG.BAT " + std::string(200, 'm');

INSTANTIATE_TEST_SUITE_P(
    Lists, MoveTest,
    ::testing::Values(MoveCase{"keep_1_hub_entry_and_two_more", 1, text(kHubEntry + entries(1, 2)), std::nullopt,
                               text(kHubEntry), text(entries(1, 2)), 4, 4},
                      MoveCase{"keep_2_keeps_the_second_entry", 2, text(kHubEntry + entries(1, 2)), std::nullopt,
                               text(kHubEntry + entries(1, 1)), text(entries(2, 2)), 2, 2},
                      // Line ends that a rewrite would change show the file untouched.
                      MoveCase{"short_list_untouched", 1, kHubCommand + "\n" + kHubTitle + "\n", text(entries(1, 1)),
                               kHubCommand + "\n" + kHubTitle + "\n", text(entries(1, 1)), 2, 2},
                      MoveCase{"product_word_and_comments_dropped_lower_case_moved", 1,
                               text(kHubEntry + Lines{"; a comment", "C:\\ZOLT\\ZOLT.BAT *", "`1ZOLT once more",
                                                      "C:\\GAMES\\zolt2.bat *", "`2a zolt clone"}),
                               text({"; the hub's list"}), text(kHubEntry),
                               text({"; the hub's list", "C:\\GAMES\\zolt2.bat *", "`2a zolt clone"}), 3, 2},
                      MoveCase{"keep_9_writes_all_18_lines_back", 9, text(entries(1, 10)), std::nullopt,
                               text(entries(1, 9)), text(entries(10, 10)), 2, 2},
                      MoveCase{"appended_at_the_end_of_the_hub_list", 1, text(kHubEntry + entries(3, 3)),
                               text(entries(1, 2)), text(kHubEntry), text(entries(1, 3)), 6, 6},
                      MoveCase{"empty_lines_neither_kept_nor_moved", 1,
                               text({kHubCommand, "", "", command_of(1), "", title_of(1), ""}), std::nullopt,
                               text({kHubCommand}), text(entries(1, 1)), 2, 2},
                      // With no kept line to write back, LORD's list still has to lose
                      // the moved lines, or every start would move them again.
                      MoveCase{"only_empty_kept_lines", 1, text(Lines{"", ""} + entries(1, 1)), std::nullopt, "",
                               text(entries(1, 1)), 2, 2},
                      MoveCase{"kept_lines_cut_to_80_moved_lines_whole", 1,
                               text({kLongKept, kHubTitle, kLongMoved, title_of(1)}), std::nullopt,
                               text({kLongKept.substr(0, 80), kHubTitle}), text({kLongMoved, title_of(1)}), 2, 2},
                      MoveCase{"missing_hub_list_is_an_empty_list", 1, text(kHubEntry), std::nullopt, text(kHubEntry),
                               std::nullopt, 0, 0},
                      MoveCase{"empty_hub_list_is_one_empty_line", 1, text(kHubEntry), "", text(kHubEntry), "", 1, 0},
                      MoveCase{"comments_and_empty_lines_are_not_entry_lines", 1, text(kHubEntry),
                               text({"; c", command_of(1), "", title_of(1)}), text(kHubEntry),
                               text({"; c", command_of(1), "", title_of(1)}), 4, 2},
                      MoveCase{"count_stops_at_ctrl_z", 1, text(kHubEntry),
                               text(entries(1, 1)) + "\x1A" + text(entries(2, 2)), text(kHubEntry),
                               text(entries(1, 1)) + "\x1A" + text(entries(2, 2)), 2, 2}),
    testing::CaseName());

// ---------------------------------------------------------------------------
// Files this program cannot prove it wrote whole play no part: a
// 3RDPARTY.TMP or a journal of unknown origin is left where it is and never
// replaces a list.

struct StrayCase {
  const char* name;
  std::optional<std::string> dat;
  const char* stray;  // the stray file
  std::string stray_bytes;
  std::optional<std::string> zlt;
  uint16_t state;  // what state 15 returns
  std::optional<std::string> dat_after;
  std::optional<std::string> zlt_after;
  bool stray_stays = true;  // false: the name is the hub's own journal's, used again
};

class StrayFileTest : public IgmListTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayFileTest, IsLeftAlone) {
  const StrayCase& c = GetParam();
  put(kDat, c.dat);
  put(c.stray, c.stray_bytes);
  put(kZlt, c.zlt);
  EXPECT_EQ(rebalance_igm_list(1, 16), c.state);
  EXPECT_EQ(contents(kDat), c.dat_after);
  EXPECT_EQ(contents(kZlt), c.zlt_after);
  EXPECT_EQ(contents(c.stray), c.stray_stays ? std::optional<std::string>(c.stray_bytes) : std::nullopt);
}

const std::string kFullList = text(kHubEntry + entries(1, 2));
const std::string kKept = text(kHubEntry);
const std::string kMoved = text(entries(1, 2));
constexpr const char* kJournal = "ZOLT/ZOLT.JNL";

INSTANTIATE_TEST_SUITE_P(
    Left, StrayFileTest,
    ::testing::Values(
        StrayCase{"temp_of_the_kept_lines", kFullList, kTmp, kKept, std::nullopt, 16, kKept, kMoved},
        StrayCase{"temp_of_another_list", kKept, kTmp, text(kHubEntry + entries(3, 3)), kMoved, 16, kKept, kMoved},
        StrayCase{"temp_without_lord_list", std::nullopt, kTmp, kKept, kMoved, 0, std::nullopt, kMoved},
        StrayCase{"journal_cut_short", kFullList, kJournal, "ZOLT file journal 1\n2\nC:\\ZOLT\\3RDPARTY.ZLT\n",
                  std::nullopt, 16, kKept, kMoved, false}),
    testing::CaseName());

// ---------------------------------------------------------------------------
// A full disk ends the run; LORD's list stays whole and the next start
// finishes the move without doubling it.

struct FullDiskCase {
  const char* name;
  int keep;
  std::string dat;
  std::optional<std::string> zlt;
  long file_limit;
  std::optional<std::string> zlt_after_failure;
  bool journal_after_failure;
  std::string dat_after;
  std::string zlt_after;
};

class FullDiskTest : public IgmListTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskTest, LordListSurvivesAndTheMoveIsNotDoubled) {
  const FullDiskCase& c = GetParam();
  put(kDat, c.dat);
  put(kZlt, c.zlt);
  EXPECT_EQ(exit_status(rebalance_in_child(c.keep, c.file_limit)), 3);
  EXPECT_EQ(contents(kDat), c.dat);
  EXPECT_EQ(contents(kZlt), c.zlt_after_failure);
  EXPECT_EQ(drive.exists(kJournal), c.journal_after_failure);

  EXPECT_EQ(rebalance_igm_list(c.keep, 16), 16);
  EXPECT_EQ(contents(kDat), c.dat_after);
  EXPECT_EQ(contents(kZlt), c.zlt_after);
  EXPECT_FALSE(drive.exists(kJournal));
  EXPECT_FALSE(drive.exists(kTmp));
}

const Lines kLongKeptEntries = {std::string(80, 'a'), "`" + std::string(79, 'b'), std::string(80, 'c'),
                                "`" + std::string(79, 'd')};

INSTANTIATE_TEST_SUITE_P(
    Limits, FullDiskTest,
    ::testing::Values(
        // The hub's list cannot take all the moved lines: it is put back.
        FullDiskCase{"while_moving_to_the_hub_list", 1, text(kHubEntry + entries(1, 10)), text({"; the hub's list"}),
                     static_cast<long>(text({"; the hub's list"}).size() + 100), text({"; the hub's list"}), false,
                     text(kHubEntry), text(Lines{"; the hub's list"} + entries(1, 10))},
        // A Ctrl-Z that ends the hub's list stays until the new list,
        // written where it stood, is in place.
        FullDiskCase{"while_moving_to_a_list_ending_in_ctrl_z", 1, text(kHubEntry + entries(1, 10)),
                     text({"; the hub's list"}) + "\x1A", static_cast<long>(text({"; the hub's list"}).size() + 100),
                     text({"; the hub's list"}) + "\x1A", false, text(kHubEntry),
                     text(Lines{"; the hub's list"} + entries(1, 10))},
        // The journal, which holds LORD's new list, does not fit: nothing
        // has changed.
        FullDiskCase{"while_writing_the_journal", 2, text(kLongKeptEntries + entries(1, 1)), std::nullopt, 200,
                     std::nullopt, false, text(kLongKeptEntries), text(entries(1, 1))}),
    testing::CaseName());

// State 15 fails or is killed before each of its file-changing calls in
// turn; the next start, an ordinary one, leaves every entry exactly once,
// LORD's list with the hub's entry alone and no journal.
class InterruptedMoveTest : public IgmListTest, public ::testing::WithParamInterface<testing::Fault> {};

TEST_P(InterruptedMoveTest, TheNextStartLeavesEveryEntryOnce) {
  const testing::Fault& fault = GetParam();
  const std::string hub_before = text(Lines{"; the hub's list"} + entries(20, 21));
  const std::string moved = text(entries(1, 5));
  int64_t k = 1;
  for (;; ++k) {
    SCOPED_TRACE("change " + std::to_string(k));
    ASSERT_LT(k, 100);
    drive.write(kDat, text(kHubEntry) + moved);
    drive.write(kZlt, hub_before);
    testing::FaultOutcome out = testing::run_with_fault(drive.system, drive.system_path(), "C:\\ZOLT", fault, k,
                                                        [] { rebalance_igm_list(1, 16); });
    if (!out.fired) break;
    EXPECT_EQ(out.killed, fault.kill);
    if (!fault.kill) {
      EXPECT_TRUE(out.ended);
      EXPECT_FALSE(testing::replacement_left(drive.system_path("LORD")));
      EXPECT_FALSE(testing::replacement_left(drive.system_path("ZOLT")));
    }
    // A reader never finds either list missing or partial.
    ASSERT_TRUE(contents(kDat) == text(kHubEntry) + moved || contents(kDat) == text(kHubEntry));
    ASSERT_TRUE(contents(kZlt) == hub_before || contents(kZlt) == hub_before + moved);

    reset_igm_list();
    EXPECT_EQ(rebalance_igm_list(1, 16), 16);
    EXPECT_EQ(contents(kDat), text(kHubEntry));
    EXPECT_EQ(contents(kZlt), hub_before + moved);
    EXPECT_FALSE(drive.exists(kJournal));
  }
  // The journal, the hub's list, LORD's list and the journal's removal at
  // least.
  EXPECT_GE(k, 5);
}

INSTANTIATE_TEST_SUITE_P(EachChange, InterruptedMoveTest, ::testing::ValuesIn(testing::kFaults), testing::CaseName());

// A kill past the move's commit point (the hub's list holds the moved
// entries, LORD's list still does too, the journal is in place), and then
// the journal or a list changes before the next start. Whatever the
// journal's state, the next start leaves every entry exactly once, and the
// log says what it found and did.
struct AfterTheCommitCase {
  const char* name;
  std::function<void(std::string& journal, std::string& dat, std::string& zlt)> meanwhile;
  Lines dat_after;
  Lines zlt_added;  // after the hub's list as the commit left it
  const char* logged;
};

class AfterTheCommitTest : public IgmListTest, public ::testing::WithParamInterface<AfterTheCommitCase> {};

TEST_P(AfterTheCommitTest, TheNextStartLeavesEveryEntryOnce) {
  const AfterTheCommitCase& c = GetParam();
  const std::string hub_before = text(Lines{"; the hub's list"} + entries(40, 41));
  const std::string moved = text(entries(1, 30));
  // The first kill that leaves the journal with the hub's list replaced.
  int64_t k = 1;
  for (;; ++k) {
    ASSERT_LT(k, 100);
    drive.write(kDat, text(kHubEntry) + moved);
    drive.write(kZlt, hub_before);
    testing::FaultOutcome out = testing::run_with_fault(drive.system, drive.system_path(), "C:\\ZOLT",
                                                        testing::kFaults[0], k, [] { rebalance_igm_list(1, 16); });
    ASSERT_TRUE(out.killed);
    if (drive.exists(kJournal) && contents(kZlt) == hub_before + moved) break;
  }
  ASSERT_EQ(contents(kDat), text(kHubEntry) + moved);
  std::string journal = drive.read(kJournal);
  std::string dat = drive.read(kDat);
  std::string zlt = drive.read(kZlt);
  c.meanwhile(journal, dat, zlt);
  drive.write(kJournal, journal);
  drive.write(kDat, dat);
  drive.write(kZlt, zlt);
  set_log_file("C:\\ZOLT\\ZOLT.LOG");

  EXPECT_EQ(rebalance_igm_list(1, 16), 16);
  EXPECT_EQ(contents(kDat), text(c.dat_after));
  EXPECT_EQ(contents(kZlt), zlt + text(c.zlt_added));
  EXPECT_FALSE(drive.exists(kJournal));
  const std::string log = drive.exists("ZOLT/ZOLT.LOG") ? drive.read("ZOLT/ZOLT.LOG") : "";
  EXPECT_NE(log.find(std::string("C:\\ZOLT\\ZOLT.JNL") + c.logged), std::string::npos) << log;
}

const Lines kNewIgm = {"C:\\DOORS\\NEW.BAT *", "`5New"};

INSTANTIATE_TEST_SUITE_P(
    Journals, AfterTheCommitTest,
    ::testing::Values(AfterTheCommitCase{"nothing_changed",
                                         [](std::string&, std::string&, std::string&) {},
                                         kHubEntry,
                                         {},
                                         ": a change cut short was finished: C:\\LORD\\3RDPARTY.DAT."},
                      AfterTheCommitCase{"journal_one_byte_short",
                                         [](std::string& j, std::string&, std::string&) { j.pop_back(); },
                                         kHubEntry,
                                         {},
                                         " was damaged"},
                      AfterTheCommitCase{"journal_half",
                                         [](std::string& j, std::string&, std::string&) { j.resize(j.size() / 2); },
                                         kHubEntry,
                                         {},
                                         " was damaged"},
                      AfterTheCommitCase{"journal_one_byte_flipped",
                                         [](std::string& j, std::string&, std::string&) { j[j.size() / 3] ^= 0x20; },
                                         kHubEntry,
                                         {},
                                         " was damaged"},
                      AfterTheCommitCase{"journal_empty",
                                         [](std::string& j, std::string&, std::string&) { j.clear(); },
                                         kHubEntry,
                                         {},
                                         " was damaged"},
                      AfterTheCommitCase{"an_igm_appended_to_lord_list",
                                         [](std::string&, std::string& dat, std::string&) { dat += text(kNewIgm); },
                                         kHubEntry, kNewIgm,
                                         ": C:\\LORD\\3RDPARTY.DAT changed since the journal was written"},
                      AfterTheCommitCase{"the_hub_list_edited",
                                         [](std::string&, std::string&, std::string& zlt) { zlt += "; edited\r\n"; },
                                         kHubEntry,
                                         {},
                                         ": C:\\ZOLT\\3RDPARTY.ZLT changed since the journal was written"}),
    testing::CaseName());

// A move made again over a hub's list that holds some of its entries
// already (a move worked out again after part of it was made) adds only the
// entries it lacks, each once.
TEST_F(IgmListTest, AMoveNeverAddsAnEntryTheHubListHolds) {
  struct Case {
    const char* what;
    Lines dat;
    Lines zlt;
    Lines zlt_after;
  };
  const std::vector<Case> cases = {
      {"all held already", kHubEntry + entries(1, 3), entries(1, 3), entries(1, 3)},
      {"some held", kHubEntry + entries(1, 4), entries(2, 3), entries(2, 3) + entries(1, 1) + entries(4, 4)},
      {"twice in LORD's list", kHubEntry + entries(1, 2) + entries(1, 2), {}, entries(1, 2)},
      {"same title, another command", kHubEntry + Lines{"C:\\OTHER.BAT *", title_of(1)}, entries(1, 1),
       entries(1, 1) + Lines{"C:\\OTHER.BAT *", title_of(1)}},
      {"same command, another title", kHubEntry + Lines{command_of(1), "`3Other"}, entries(1, 1),
       entries(1, 1) + Lines{command_of(1), "`3Other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.write(kDat, text(c.dat));
    drive.write(kZlt, text(c.zlt));
    EXPECT_EQ(rebalance_igm_list(1, 16), 16);
    EXPECT_EQ(contents(kDat), text(kHubEntry));
    EXPECT_EQ(contents(kZlt), text(c.zlt_after));
  }
}

// Four nodes start on the same LORD list at once: each surplus entry reaches
// the hub's list exactly once. The children are forked before any lock is
// taken, each with its own view of the drive.
TEST_F(IgmListTest, NodesStartingAtOnceMoveEachEntryOnce) {
  constexpr int kNodes = 4;
  const Lines moved = entries(1, 100);
  put(kDat, text(kHubEntry + moved));
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kNodes; ++i) {
    pid_t child = rebalance_in_child(1, -1, start);
    ASSERT_GE(child, 0);
    children.push_back(child);
  }
  close(start[0]);
  close(start[1]);  // every child starts now
  for (pid_t child : children) EXPECT_EQ(exit_status(child), 0);
  EXPECT_EQ(contents(kDat), text(kHubEntry));
  EXPECT_EQ(contents(kZlt), text(moved));
  EXPECT_FALSE(drive.exists(kTmp));
}

// A start with nothing to move only looks at LORD's list, under a shared
// lock: another node's look (here a read lock held by the test) does not
// hold it up. A start with lines to move takes the lock exclusively, so it
// waits until the look is over, and then moves them.
TEST_F(IgmListTest, ALookIsNotHeldUpByAnotherNodesLook) {
  struct Case {
    const char* name;
    std::string dat;
    bool waits;
  } cases[] = {{"nothing_to_move", text(kHubEntry), false}, {"lines_to_move", text(kHubEntry + entries(1, 2)), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(kDat, c.dat);
    put(kZlt, text(entries(10, 12)));
    // The child is forked before the look is taken: a forked copy of the
    // look's descriptor would hold its lock as well.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    const pid_t child = rebalance_in_child(1, -1, start);
    ASSERT_GE(child, 0);
    close(start[0]);
    const int look = open(drive.system_path(kDat).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(look, 0);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(look, F_OFD_SETLK, &fl), 0);
    close(start[1]);  // the child starts now
    // Whether the child ends while the look is held: bounded by 10 s.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 10000 && ended == 0; waited += 20) {
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0 && c.waits && waited >= 300) break;  // it is waiting, as it should
      if (ended == 0) poll(nullptr, 0, 20);
    }
    EXPECT_EQ(ended == child, !c.waits);
    close(look);  // the look is over
    const int code = ended == child ? (WIFEXITED(status) ? WEXITSTATUS(status) : -1) : exit_status(child);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(contents(kDat), text(kHubEntry));
  }
}

// ---------------------------------------------------------------------------
// LORD's list missing.

TEST_F(IgmListTest, MajorErrorScreen) {
  open_door_to_caller();
  drive.screen.goto_xy(5, 10);
  int64_t waited = drive.clock.waited_ms();
  EXPECT_EQ(show_major_error(), 0);
  EXPECT_EQ(drive.clock.waited_ms() - waited, 1500);
  const char* rows[] = {"Major Error", "Please notify the sysop of this board",
                        "There is NO 3RDPARTY.DAT file as is needed for the proper",
                        "operation of LORD IGMs and ZOLT!"};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(row_text(r + 1), rows[r]);
  EXPECT_EQ(drive.screen.at(1, 1).attr, 0x0F);
  const std::string sent = received();
  EXPECT_NE(sent.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(sent.find("Major Error\r\nPlease notify the sysop of this board\r\nThere is NO 3RDPARTY.DAT file as "
                      "is needed for the proper\r\noperation of LORD IGMs and ZOLT!\r\n"),
            std::string::npos);
}

TEST_F(IgmListTest, MissingLordListEndsTheRun) {
  struct Case {
    const char* name;
    const char* host_dir;
  } cases[] = {{"no_list", "C:\\LORD"}, {"no_directory", "C:\\NOLORD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build_working_names(c.host_dir, "C:\\ZOLT", "", 1);
    put(kZlt, text(entries(1, 1)));
    drive.screen.clear_window();
    EXPECT_EQ(rebalance_igm_list(1, 16), 0);
    EXPECT_EQ(row_text(1), "Major Error");
    EXPECT_FALSE(drive.exists(kDat));
    EXPECT_FALSE(drive.exists(kTmp));
    EXPECT_FALSE(drive.exists("NOLORD"));
    EXPECT_EQ(contents(kZlt), text(entries(1, 1)));
  }
}

// ---------------------------------------------------------------------------
// The main menu's pages.

struct Page {
  int first, last;  // entry numbers shown (last < first: none)
  bool more_places;
};

struct PageCase {
  const char* name;
  std::string zlt;
  std::vector<Page> pages;  // successive showings
};

class PageTest : public IgmListTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageTest, ShowsSuccessivePages) {
  const PageCase& c = GetParam();
  put(kDat, text(kHubEntry));
  put(kZlt, c.zlt);
  ASSERT_EQ(rebalance_igm_list(1, 16), 16);
  for (size_t p = 0; p < c.pages.size(); ++p) {
    SCOPED_TRACE("showing " + std::to_string(p + 1));
    const Page& page = c.pages[p];
    next_igm_page();
    const IgmList& g = igm_list();
    int shown = page.last >= page.first ? page.last - page.first + 1 : 0;
    ASSERT_EQ(g.slots_shown, shown);
    for (int s = 1; s <= kIgmSlotCount; ++s) {
      const IgmSlot& slot = g.igm_slots[static_cast<size_t>(s - 1)];
      int n = page.first + s - 1;
      EXPECT_EQ(slot.title, s <= shown ? title_of(n) : "") << "slot " << s;
      EXPECT_EQ(slot.command, s <= shown ? command_of(n) : "") << "slot " << s;
    }
    EXPECT_EQ(g.more_places, page.more_places);
  }
}

// Entries with an empty line and a comment after each.
std::string spaced(int first, int last) {
  Lines lines;
  for (int n = first; n <= last; ++n) lines = lines + Lines{command_of(n), "", title_of(n), "; next"};
  return text(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PageTest,
    ::testing::Values(
        PageCase{"twenty_entries", text(entries(1, 20)), {{1, 9, true}, {10, 18, true}, {19, 20, true}, {1, 9, true}}},
        PageCase{"exactly_nine_entries", text(entries(1, 9)), {{1, 9, false}, {1, 9, false}, {1, 9, false}}},
        PageCase{"ten_entries", text(entries(1, 10)), {{1, 9, true}, {10, 10, true}, {1, 9, true}}},
        PageCase{"nine_entries_with_skipped_lines", spaced(1, 9) + "\r\n", {{1, 9, false}, {1, 9, false}}},
        PageCase{"ten_entries_with_skipped_lines", spaced(1, 10), {{1, 9, true}, {10, 10, true}, {1, 9, true}}},
        PageCase{"empty_list", "", {{1, 0, false}, {1, 0, false}}},
        PageCase{"comments_only", text({"; one", "; two"}), {{1, 0, false}, {1, 0, false}}}),
    testing::CaseName());

TEST_F(IgmListTest, SlotsTakeTheLastCommandBeforeEachTitle) {
  const std::string long_command = "C:\\DOORS\\" + std::string(100, 'x');
  const std::string long_title = "`2" + std::string(100, 'y');
  put(kDat, text(kHubEntry));
  put(kZlt,
      text({"FIRST.BAT *", "SECOND.BAT *", "`2Second", "`3No command", long_command, long_title, "TITLELESS.BAT"}));
  ASSERT_EQ(rebalance_igm_list(1, 16), 16);
  next_igm_page();
  const IgmList& g = igm_list();
  EXPECT_EQ(g.slots_shown, 3);
  struct Expected {
    std::string command, title;
  } expected[] = {{"SECOND.BAT *", "`2Second"},
                  {"", "`3No command"},
                  {long_command.substr(0, 80), long_title.substr(0, 80)},
                  {"TITLELESS.BAT", ""}};
  for (size_t s = 0; s < std::size(expected); ++s) {
    EXPECT_EQ(g.igm_slots[s].command, expected[s].command) << "slot " << s + 1;
    EXPECT_EQ(g.igm_slots[s].title, expected[s].title) << "slot " << s + 1;
  }
}

// A hub list that disappears after state 15 leaves the page as it was.
TEST_F(IgmListTest, MissingHubListKeepsThePage) {
  put(kDat, text(kHubEntry));
  put(kZlt, text(entries(1, 2)));
  ASSERT_EQ(rebalance_igm_list(1, 16), 16);
  next_igm_page();
  ASSERT_TRUE(std::filesystem::remove(drive.system_path(kZlt)));
  next_igm_page();
  EXPECT_EQ(igm_list().slots_shown, 2);
  EXPECT_EQ(igm_list().igm_slots[1].title, title_of(2));
}

// The start reads the hub's list once: the first page takes the list as
// state 15 counted it (here changed behind its back afterwards), and the
// next page reads the file again.
TEST_F(IgmListTest, TheFirstPageTakesTheCountedListTheNextReadsTheFile) {
  put(kDat, text(kHubEntry));
  put(kZlt, text(entries(1, 20)));
  ASSERT_EQ(rebalance_igm_list(1, 16), 16);
  put(kZlt, text(entries(101, 120)));
  next_igm_page();
  EXPECT_EQ(igm_list().igm_slots[0].title, title_of(1));
  next_igm_page();
  EXPECT_EQ(igm_list().igm_slots[0].title, title_of(110));
}

// After a move the count and the first page take the bytes the move wrote.
TEST_F(IgmListTest, AfterAMoveTheFirstPageTakesTheMovedList) {
  put(kDat, text(kHubEntry + entries(1, 3)));
  ASSERT_EQ(rebalance_igm_list(1, 16), 16);
  ASSERT_EQ(contents(kZlt), text(entries(1, 3)));
  ASSERT_TRUE(std::filesystem::remove(drive.system_path(kZlt)));
  next_igm_page();
  EXPECT_EQ(igm_list().zlt_entry_lines, 6);
  EXPECT_EQ(igm_list().slots_shown, 3);
  EXPECT_EQ(igm_list().igm_slots[2].title, title_of(3));
}

}  // namespace
}  // namespace zolt
