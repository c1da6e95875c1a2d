// What the built program leaves of the sysop's files when it is killed at
// any moment, when a file cannot be written, when another program holds a
// lock, and when many nodes visit at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostlink/time_carry.h"
#include "hub/fault_hooks.h"
#include "sample_lord.h"
#include "serial/serial_layer.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/fault_run.h"
#include "support/lock_wait.h"
#include "support/tcp_test_peer.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;

constexpr int kKilled = 128 + SIGKILL;
constexpr size_t kRecord = 83;

using testing::crlf_lines;

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A bulletin as the writer makes it whole: its four head lines and every
// line ended; `rows` is how many rows follow the head (-1: any number).
bool whole_bulletin(const std::string& text, const std::string& head, const std::string& columns, int rows = -1) {
  if (!ends_with(text, "\r\n")) return false;
  std::vector<std::string> lines = crlf_lines(text);
  if (lines.size() < 4 || !ends_with(lines[1], head) || !ends_with(lines[3], columns)) return false;
  return rows < 0 || lines.size() == 4 + static_cast<size_t>(rows);
}

bool whole_usage_bulletin(const std::string& text, int rows = -1) {
  return whole_bulletin(text, "  ZOLT's IGMs usage.", "  Uses   IGM", rows);
}
bool whole_topten_bulletin(const std::string& text) {
  return whole_bulletin(text, "  ZOLT's Top Ten IGMs.", "  #    Uses IGM");
}

// The use count of the record with this title in a usage file's bytes.
int uses_of(const std::string& usage, const std::string& title) {
  for (size_t at = kRecord; at + kRecord <= usage.size(); at += kRecord) {
    const auto length = static_cast<size_t>(static_cast<unsigned char>(usage[at]));
    if (usage.compare(at + 1, length, title) == 0 && length == title.size())
      return static_cast<unsigned char>(usage[at + 81]) | (static_cast<unsigned char>(usage[at + 82]) << 8);
  }
  return 0;
}

// Every use that a usage file's bytes count.
int total_uses(const std::string& usage) {
  int total = 0;
  for (size_t at = kRecord; at + kRecord <= usage.size(); at += kRecord)
    total += static_cast<unsigned char>(usage[at + 81]) | (static_cast<unsigned char>(usage[at + 82]) << 8);
  return total;
}

// The title of the first IGM record of a usage file's bytes.
std::string first_title(const std::string& usage) {
  if (usage.size() < 2 * kRecord) return {};
  return usage.substr(kRecord + 1, static_cast<unsigned char>(usage[kRecord]));
}

class FileSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-safety-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fresh_board();
  }
  void TearDown() override {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  void fresh_board() {
    std::error_code ec;
    fs::remove_all(root_, ec);
    ASSERT_EQ(sample::make_sample_board(root_.string()), "");
    std::ofstream(root_ / "keys", std::ios::binary) << "1";
  }

  // A local visit on node 0 that picks the first place; its exit code.
  int local_launch(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env = testing::board_environment(root_);
    env.insert(extra.begin(), extra.end());
    DoorProcess door;
    door.set_working_dir((root_ / "ZOLT").string());
    if (!door.start(ZOLT_BINARY, {"/N0", "/PC:\\LORD"}, env, (root_ / "out.txt").string(), (root_ / "keys").string()))
      return -1;
    return door.wait_exit(30000);
  }

  std::string file(const std::string& relative) const { return testing::read_file(root_ / relative); }
  bool exists(const std::string& relative) const { return fs::exists(root_ / relative); }
  std::string output() const { return file("out.txt"); }

  // The drop file, the bulletins and the usage file are whole.
  void expect_whole_files() {
    const std::string info = file("LORD/INFO.0");
    EXPECT_EQ(crlf_lines(info).size(), 14u) << info;
    EXPECT_TRUE(ends_with(info, "\r\n")) << info;
    EXPECT_EQ(file("ZOLT/ZOLT.DAT").size() % kRecord, 0u);
    for (const char* name : {"ZOLT/ZOLTLOG1.ASC", "ZOLT/ZOLTLOG1.ANS"})
      EXPECT_TRUE(!exists(name) || whole_usage_bulletin(file(name))) << name << "\n" << file(name);
    for (const char* name : {"ZOLT/ZOLTLOG2.ASC", "ZOLT/ZOLTLOG2.ANS"})
      EXPECT_TRUE(!exists(name) || whole_topten_bulletin(file(name))) << name << "\n" << file(name);
  }

  // An ordinary visit with a launch after an interrupted one: the files
  // whole, both lists as one uninterrupted visit leaves them, one more use.
  void expect_ordinary_visit(const std::string& lord_list, const std::string& hub_list, const std::string& place,
                             int uses_before) {
    ASSERT_EQ(local_launch(), 1) << output();
    expect_whole_files();
    EXPECT_EQ(file("LORD/3RDPARTY.DAT"), lord_list);
    EXPECT_EQ(file("ZOLT/3RDPARTY.ZLT"), hub_list);
    EXPECT_EQ(uses_of(file("ZOLT/ZOLT.DAT"), place), uses_before + 1);
    EXPECT_FALSE(exists("ZOLT/ZOLT.JNL"));
    // Temporaries that the interrupted run left are gone.
    EXPECT_FALSE(testing::replacement_left((root_ / "ZOLT").string()));
    EXPECT_FALSE(testing::replacement_left((root_ / "LORD").string()));
  }

  fs::path root_;
};

// A visit with a launch is killed just before each of its file-changing
// calls in turn (state 15's move of twenty entries, the log, the count, the
// launch batch, the bulletins and the drop file in the exit chain); then an
// ordinary visit launches again. Every file is whole at the kill; after the
// ordinary visit both IGM lists are as one uninterrupted visit leaves them,
// and the uses are the ordinary visit's alone: a killed visit never
// launches, so it keeps no use, wherever the kill lands.
TEST_F(FileSafetyTest, AVisitKilledAtAnyChangeLosesNothing) {
  if (!kFaultHooksBuilt) GTEST_SKIP() << "the program is built without its fault hooks (ZOLT_FAULT_SEAM)";
  ASSERT_EQ(local_launch(), 1) << output();
  const std::string lord_list = file("LORD/3RDPARTY.DAT");
  const std::string hub_list = file("ZOLT/3RDPARTY.ZLT");
  const std::string place = first_title(file("ZOLT/ZOLT.DAT"));
  ASSERT_FALSE(place.empty());
  ASSERT_EQ(uses_of(file("ZOLT/ZOLT.DAT"), place), 1);
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE("change " + std::to_string(k));
    ASSERT_LT(k, 200);
    fresh_board();
    const int killed = local_launch({{"ZOLT_TEST_KILL_AT", std::to_string(k)}});
    if (killed == 1) break;
    ASSERT_EQ(killed, kKilled) << output();
    expect_whole_files();
    EXPECT_TRUE(exists("LORD/3RDPARTY.DAT"));
    const int before = uses_of(file("ZOLT/ZOLT.DAT"), place);
    EXPECT_EQ(before, 0) << file("ZOLT/ZOLT.LOG");

    expect_ordinary_visit(lord_list, hub_list, place, before);
    EXPECT_EQ(file("ZOLT/ZOLT.LOG").find("Runtime error"), std::string::npos) << file("ZOLT/ZOLT.LOG");
  }
  EXPECT_GT(k, 15);
}

// The time a drop file carries, as the next visit would read it: line 5
// less what ZOLT0.SEC carries for INFO.0 as it is, in ms.
int64_t time_left_ms(const fs::path& root) {
  const fs::path info = root / "LORD" / "INFO.0";
  const fs::path carry_file = root / "ZOLT" / "ZOLT0.SEC";
  const std::string bytes = testing::read_file(info);
  struct stat info_stat {
  }, carry_stat{};
  if (stat(info.c_str(), &info_stat) != 0) return -1;
  DropFileIdentity id = identity_of_bytes(bytes);
  id.changed_ns = int64_t{info_stat.st_mtim.tv_sec} * 1000000000 + info_stat.st_mtim.tv_nsec;
  id.device = static_cast<uint64_t>(info_stat.st_dev);
  id.inode = static_cast<uint64_t>(info_stat.st_ino);
  int32_t carried = 0;
  std::optional<TimeCarry> carry = parse_time_carry(testing::read_file(carry_file));
  if (carry && stat(carry_file.c_str(), &carry_stat) == 0)
    carried = carried_ms_for(*carry, id, int64_t{carry_stat.st_mtim.tv_sec} * 1000000000 + carry_stat.st_mtim.tv_nsec);
  return std::stoll(crlf_lines(bytes).at(4)) * 60000 - carried;
}

// A visit killed, or failing as on a full disk, at each of its changes in
// turn, from a drop file that carries half a minute or all but a
// millisecond of one: what it leaves carries the time as before the visit
// or less what the visit took (a few seconds at most), never more (a
// carry lost) nor a minute less (a minute counted twice).
TEST_F(FileSafetyTest, TheCarriedTimeSurvivesAKillOrAFailureAtAnyChange) {
  if (!kFaultHooksBuilt) GTEST_SKIP() << "the program is built without its fault hooks (ZOLT_FAULT_SEAM)";
  // A fresh board whose INFO.0 (60 minutes) carries `carried` ms; the
  // visit's exit code with the hook at `k`.
  auto visit = [this](int32_t carried, const char* hook, int k) {
    fresh_board();
    const fs::path info = root_ / "LORD" / "INFO.0";
    struct stat st {};
    EXPECT_EQ(stat(info.c_str(), &st), 0);
    TimeCarry carry;
    carry.written = {TimeCarry::Kind::Written, carried, identity_of_bytes(file("LORD/INFO.0"))};
    carry.written.file.changed_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    carry.written.file.device = static_cast<uint64_t>(st.st_dev);
    carry.written.file.inode = static_cast<uint64_t>(st.st_ino);
    std::ofstream(root_ / "ZOLT" / "ZOLT0.SEC", std::ios::binary) << time_carry_text(carry);
    const int64_t before = time_left_ms(root_);
    EXPECT_EQ(before, 60 * 60000 - carried);
    const int code = local_launch({{hook, std::to_string(k)}});
    const int64_t left = time_left_ms(root_);
    EXPECT_LE(left, before) << output();
    EXPECT_GE(left, before - 5000) << output();
    return code;
  };
  for (int32_t carried : {59999, 30000}) {
    SCOPED_TRACE(std::to_string(carried) + " ms carried");
    int changes = 1;
    for (;; ++changes) {
      SCOPED_TRACE("killed at change " + std::to_string(changes));
      ASSERT_LT(changes, 200);
      if (visit(carried, "ZOLT_TEST_KILL_AT", changes) != kKilled) break;
    }
    EXPECT_GT(changes, 15);
    for (int k = 1; k < changes; ++k) {
      SCOPED_TRACE("change " + std::to_string(k) + " fails");
      visit(carried, "ZOLT_TEST_FAIL_AT", k);
    }
  }
}

// The same visit with each of its file-changing calls failing in turn, as
// on a full disk: the run ends with exit code 0 and its run-time error, or,
// when the failure was one the program can go on after, with a whole
// launch; the files are whole, and an ordinary visit afterwards leaves the
// lists as one uninterrupted visit does and counts its use.
TEST_F(FileSafetyTest, AVisitWhoseChangeFailsEndsWithoutALaunch) {
  if (!kFaultHooksBuilt) GTEST_SKIP() << "the program is built without its fault hooks (ZOLT_FAULT_SEAM)";
  ASSERT_EQ(local_launch(), 1) << output();
  const std::string lord_list = file("LORD/3RDPARTY.DAT");
  const std::string hub_list = file("ZOLT/3RDPARTY.ZLT");
  const std::string launch_batch = file("LORD/ZT0.BAT");
  const std::string place = first_title(file("ZOLT/ZOLT.DAT"));
  // The number of changes of the whole visit, found by killing it.
  int changes = 1;
  for (fresh_board(); local_launch({{"ZOLT_TEST_KILL_AT", std::to_string(changes)}}) == kKilled; fresh_board())
    ASSERT_LT(++changes, 200);
  int failed_runs = 0;
  for (int k = 1; k < changes; ++k) {
    SCOPED_TRACE("change " + std::to_string(k));
    fresh_board();
    const int code = local_launch({{"ZOLT_TEST_FAIL_AT", std::to_string(k)}});
    // A use counts only for a launch the batch loop runs.
    if (code == 0) {
      ++failed_runs;
      EXPECT_NE(output().find("Runtime error 39"), std::string::npos) << output();
      EXPECT_EQ(total_uses(file("ZOLT/ZOLT.DAT")), 0);
    } else {
      ASSERT_EQ(code, 1) << output();
      EXPECT_EQ(file("LORD/ZT0.BAT"), launch_batch);
      EXPECT_EQ(total_uses(file("ZOLT/ZOLT.DAT")), 1);
    }
    expect_whole_files();
    expect_ordinary_visit(lord_list, hub_list, place, uses_of(file("ZOLT/ZOLT.DAT"), place));
  }
  EXPECT_GT(failed_runs, changes / 2) << failed_runs << " of " << changes;
}

// A file the exit chain cannot write ends the run with its run-time error,
// and with exit code 0 although an IGM was chosen: the batch loop must not
// run a launch after a failure, and the use it counted is taken back.
struct ExitChainFailure {
  const char* name;
  const char* read_only;  // made read-only before the visit
};

class ExitChainFailureTest : public FileSafetyTest, public ::testing::WithParamInterface<ExitChainFailure> {};

TEST_P(ExitChainFailureTest, EndsWithExitCodeZero) {
  const ExitChainFailure& c = GetParam();
  if (!exists(c.read_only)) std::ofstream(root_ / c.read_only) << "old\r\n";
  fs::permissions(root_ / c.read_only, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string before = file(c.read_only);
  EXPECT_EQ(local_launch(), 0) << output();
  EXPECT_NE(output().find("Runtime error 5: cannot replace"), std::string::npos) << output();
  EXPECT_EQ(file(c.read_only), before);
  // The launch that does not run gives its use back.
  EXPECT_EQ(total_uses(file("ZOLT/ZOLT.DAT")), 0) << file("ZOLT/ZOLT.LOG");
}

INSTANTIATE_TEST_SUITE_P(ReadOnly, ExitChainFailureTest,
                         ::testing::Values(ExitChainFailure{"drop_file", "LORD/INFO.0"},
                                           ExitChainFailure{"usage_bulletin", "ZOLT/ZOLTLOG1.ASC"},
                                           ExitChainFailure{"top_ten_bulletin", "ZOLT/ZOLTLOG2.ANS"}),
                         testing::CaseName());

// A write past the file-size limit is a run-time error that takes the
// change back, not a SIGXFSZ that kills the program half way through.
TEST_F(FileSafetyTest, AFileSizeLimitIsARuntimeErrorAndTheNextVisitMovesOnce) {
  ASSERT_EQ(local_launch(), 1) << output();
  const std::string hub_list = file("ZOLT/3RDPARTY.ZLT");
  fresh_board();
  std::map<std::string, std::string> env = testing::board_environment(root_);
  DoorProcess door;
  door.set_working_dir((root_ / "ZOLT").string());
  // The limit applies to the child through a shell; the hub's list of
  // twenty entries does not fit in it.
  ASSERT_TRUE(door.start("/bin/sh", {"-c", std::string("ulimit -f 1; exec '") + ZOLT_BINARY + "' /N0 /PC:\\\\LORD"},
                         env, (root_ / "out.txt").string(), (root_ / "keys").string()));
  EXPECT_EQ(door.wait_exit(30000), 0) << output();
  EXPECT_NE(output().find("Runtime error 39"), std::string::npos) << output();
  EXPECT_NE(output().find("File too large"), std::string::npos) << output();
  ASSERT_EQ(local_launch(), 1) << output();
  EXPECT_EQ(file("ZOLT/3RDPARTY.ZLT"), hub_list);
}

// Another program holds a POSIX lock on ZOLT.DAT: the launch waits to count
// its use until the lock is let go, and counts on top of what the other
// program wrote meanwhile.
TEST_F(FileSafetyTest, APosixLockOnTheUsageFileDelaysTheCount) {
  ASSERT_EQ(local_launch(), 1) << output();
  const std::string place = first_title(file("ZOLT/ZOLT.DAT"));
  const std::string usage_path = (root_ / "ZOLT" / "ZOLT.DAT").string();
  int fd = open(usage_path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_SETLKW, &fl), 0);

  DoorProcess door;
  door.set_working_dir((root_ / "ZOLT").string());
  ASSERT_TRUE(door.start(ZOLT_BINARY, {"/N0", "/PC:\\LORD"}, testing::board_environment(root_),
                         (root_ / "out.txt").string(), (root_ / "keys").string()));
  // The visit reaches its count and waits there: the log says it left.
  for (int waited = 0; file("ZOLT/ZOLT.LOG").find("left ZOLT") == std::string::npos; waited += 10) {
    ASSERT_LT(waited, 20000) << output();
    poll(nullptr, 0, 10);
  }
  ASSERT_TRUE(testing::wait_for_lock_wait(door.pid(), 20000)) << output();
  EXPECT_EQ(uses_of(file("ZOLT/ZOLT.DAT"), place), 1) << file("ZOLT/ZOLT.LOG");
  // The other program counts 40 uses of its own while it holds the lock.
  const char count[2] = {41, 0};
  ASSERT_EQ(pwrite(fd, count, 2, kRecord + 81), 2);
  close(fd);  // lets go
  EXPECT_EQ(door.wait_exit(30000), 1) << output();
  EXPECT_EQ(uses_of(file("ZOLT/ZOLT.DAT"), place), 42) << file("ZOLT/ZOLT.LOG");
}

// A caller who asks for a long bulletin non-stop and then reads nothing
// more: the node is free again soon after the stall limit, through the
// carrier-loss stop (its log line, the drop file and the bulletins
// written), not held for ever.
TEST_F(FileSafetyTest, ACallerWhoStopsReadingFreesTheNode) {
  std::string line = std::string(78, '#') + "\r\n";
  std::string big;
  for (int i = 0; i < 200000; ++i) big += line;  // 16 MB, more than any socket holds
  std::ofstream(root_ / "ZOLT" / "ZOLTLOG2.ANS", std::ios::binary) << big;
  const int port = testing::free_tcp_port();
  ASSERT_GT(port, 0);
  DoorProcess door;
  door.set_working_dir((root_ / "ZOLT").string());
  // The stall limit shortened by the test build's hook (a build without it
  // waits the whole limit); the serial tests hold the limit itself on the
  // fake clock.
  constexpr int kStallSeconds = kFaultHooksBuilt ? 3 : kTransmitStallSeconds;
  std::map<std::string, std::string> env = testing::board_environment(root_, "tcp:127.0.0.1:" + std::to_string(port));
  env["ZOLT_TEST_STALL_SECONDS"] = std::to_string(kStallSeconds);
  ASSERT_TRUE(door.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, env, (root_ / "out.txt").string()));
  testing::TcpTestPeer caller;
  ASSERT_TRUE(caller.dial(port));
  // Reads until `text` has come; false after 20 s without it, or when the
  // line ends first.
  std::string seen;
  auto read_until = [&](const std::string& text) {
    for (const int64_t start = testing::now_ms(); testing::now_ms() - start < 20000;) {
      seen += caller.receive_some(20);
      if (seen.find(text) != std::string::npos) return true;
      if (caller.ended()) return false;
    }
    return false;
  };
  ASSERT_TRUE(read_until("Where would you like to go")) << seen;
  caller.send_text("I");
  ASSERT_TRUE(read_until("What would you like to do")) << seen;
  seen.clear();
  caller.send_text("1");
  ASSERT_TRUE(read_until("MORE")) << seen;
  // The clock starts before the key goes: the door's count of the line's
  // silence cannot begin before it has the key, however late this side
  // runs after sending it.
  const auto stopped = std::chrono::steady_clock::now();
  caller.send_text("=");
  // From here on the caller reads nothing.
  EXPECT_EQ(door.wait_exit(60000), 0) << output();
  const auto freed = std::chrono::steady_clock::now() - stopped;
  EXPECT_LT(freed, std::chrono::seconds(kStallSeconds + 20));
  EXPECT_GE(freed, std::chrono::seconds(kStallSeconds));
  const std::string log = file("ZOLT/ZOLT.LOG");
  EXPECT_NE(log.find("Carrier Dropped, returning to BBS."), std::string::npos) << log;
  EXPECT_EQ(crlf_lines(file("LORD/INFO.1")).size(), 14u);
}

}  // namespace
}  // namespace zolt
