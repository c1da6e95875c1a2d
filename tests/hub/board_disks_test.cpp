// The built program on a board that sits on each kind of disk a board can
// sit on: FAT through FUSE (no no-replace rename, no hard link), tmpfs and
// ext4. Two nodes launch at once from a board that has none of the hub's
// files yet, count their uses and write the bulletins; a node killed at
// each of its changes while the other launches leaves every file whole,
// and the next visit launches and counts as if the kill had not been.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hub/fault_hooks.h"
#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/test_disks.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::crlf_lines;
using testing::DiskKind;
using testing::DoorProcess;

constexpr int kKilled = 128 + SIGKILL;
constexpr size_t kRecord = 83;

struct BoardDisk {
  const char* name;
  DiskKind kind;
  // The two nodes' visits run at the same moment; otherwise they take
  // turns. Through fusefat (0.1a, also with -s) two processes that read
  // one file at once can be given NUL bytes or EPERM in place of its
  // bytes (the hub's list read as an empty menu, a log line lost), while
  // one reader alone, or two reading different files, get them right; so
  // on FAT through FUSE the nodes cannot share a moment.
  bool at_once;
};

const BoardDisk kBoardDisks[] = {
    {"fat_through_fuse", DiskKind::FatThroughFuse, false},
    {"tmpfs", DiskKind::Tmpfs, true},
    {"ext4", DiskKind::Ext4, true},
};

// Every use that a usage file's bytes count.
int total_uses(const std::string& usage) {
  int total = 0;
  for (size_t at = kRecord; at + kRecord <= usage.size(); at += kRecord)
    total += static_cast<unsigned char>(usage[at + 81]) | (static_cast<unsigned char>(usage[at + 82]) << 8);
  return total;
}

// A bulletin's lines as the writer makes them whole: every line ended, the
// head's second line `head`.
bool whole_bulletin(const std::string& text, const std::string& head) {
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  std::vector<std::string> lines = crlf_lines(text);
  return lines.size() >= 4 && lines[1].size() >= head.size() &&
         lines[1].compare(lines[1].size() - head.size(), head.size(), head) == 0;
}

class BoardDiskTest : public ::testing::TestWithParam<BoardDisk> {
 protected:
  void SetUp() override {
    disk_ = std::make_unique<testing::TestDisk>(GetParam().kind);
    if (!disk_->skip_reason().empty()) GTEST_SKIP() << disk_->skip_reason();
    if (disk_->root().string().rfind("/dev/", 0) == 0)
      GTEST_SKIP() << "no tmpfs of the test's own, and the program keeps no hub's files below /dev";
    root_ = disk_->root() / "board";
    fresh_board();
  }
  void TearDown() override { disk_.reset(); }

  // On FAT through FUSE every board is made on a disk of its own: fusefat
  // (0.1a) was seen to loop for ever in an unlink in a board's directory
  // that had been removed and made again after runs of the program in it.
  void fresh_board() {
    std::error_code ec;
    if (GetParam().kind == DiskKind::FatThroughFuse && fs::exists(root_)) {
      disk_.reset();
      disk_ = std::make_unique<testing::TestDisk>(GetParam().kind);
      ASSERT_EQ(disk_->skip_reason(), "");
      root_ = disk_->root() / "board";
    }
    fs::remove_all(root_, ec);
    ASSERT_EQ(sample::make_sample_board(root_.string()), "");
    // Node 1's player at the board's own keyboard too.
    std::ofstream(root_ / "LORD" / "INFO.1", std::ios::binary | std::ios::trunc)
        << sample::drop_file_text(1, "Barak", 45, 0);
    std::ofstream(disk_->root() / "keys", std::ios::binary) << "1";
  }

  // Starts a local visit on `node` that picks the first place.
  std::unique_ptr<DoorProcess> start_visit(int node, const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = testing::board_environment(root_);
    env.insert(extra.begin(), extra.end());
    auto door = std::make_unique<DoorProcess>();
    door->set_working_dir((root_ / "ZOLT").string());
    const std::string out = (disk_->root() / ("out" + std::to_string(node) + ".txt")).string();
    if (!door->start(ZOLT_BINARY, {"/N" + std::to_string(node), "/PC:\\LORD"}, env, out,
                     (disk_->root() / "keys").string()))
      return nullptr;
    return door;
  }
  std::string file(const std::string& relative) const { return testing::read_file(root_ / relative); }
  std::string output(int node) const {
    return testing::read_file(disk_->root() / ("out" + std::to_string(node) + ".txt"));
  }

  // The usage file, the bulletins and both drop files are whole.
  void expect_whole_files() {
    EXPECT_EQ(file("ZOLT/ZOLT.DAT").size() % kRecord, 0u);
    for (const char* name : {"ZOLT/ZOLTLOG1.ASC", "ZOLT/ZOLTLOG1.ANS"})
      EXPECT_TRUE(!fs::exists(root_ / name) || whole_bulletin(file(name), "  ZOLT's IGMs usage.")) << name;
    for (const char* name : {"ZOLT/ZOLTLOG2.ASC", "ZOLT/ZOLTLOG2.ANS"})
      EXPECT_TRUE(!fs::exists(root_ / name) || whole_bulletin(file(name), "  ZOLT's Top Ten IGMs.")) << name;
    for (const char* name : {"LORD/INFO.0", "LORD/INFO.1"}) EXPECT_EQ(crlf_lines(file(name)).size(), 14u) << name;
  }

  std::unique_ptr<testing::TestDisk> disk_;
  fs::path root_;
};

// Four rounds of two nodes launching (at the same moment where the disk
// allows), the first round on a board where none of the hub's files is
// made yet: every launch is counted once, logged once, and shown in the
// bulletins.
TEST_P(BoardDiskTest, TwoNodesLaunchCountAndWriteTheBulletins) {
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::unique_ptr<DoorProcess> a = start_visit(0);
    ASSERT_TRUE(a);
    int a_code = GetParam().at_once ? 0 : a->wait_exit(30000);
    std::unique_ptr<DoorProcess> b = start_visit(1);
    ASSERT_TRUE(b);
    if (GetParam().at_once) a_code = a->wait_exit(30000);
    EXPECT_EQ(a_code, 1) << output(0);
    EXPECT_EQ(b->wait_exit(30000), 1) << output(1);
  }
  expect_whole_files();
  EXPECT_EQ(total_uses(file("ZOLT/ZOLT.DAT")), 2 * kRounds);
  const std::string log = file("ZOLT/ZOLT.LOG");
  EXPECT_EQ(testing::count_of(log, " entered ZOLT."), 2u * kRounds) << log;
  EXPECT_EQ(testing::count_of(log, " left ZOLT and entered "), 2u * kRounds) << log;
  EXPECT_EQ(log.find("Runtime error"), std::string::npos) << log;
  // A row for every record of the usage file.
  const std::string usage = file("ZOLT/ZOLTLOG1.ASC");
  EXPECT_EQ(crlf_lines(usage).size(), 4 + file("ZOLT/ZOLT.DAT").size() / kRecord - 1) << usage;
}

// Node 0's first visit to a board without the hub's files is killed just
// before each of its changes in turn while node 1 launches beside it (or
// right after it, see BoardDisk); then node 0 visits again. Every file is whole throughout, and the uses are the
// two launches that ended: a killed visit counts nothing.
TEST_P(BoardDiskTest, ANodeKilledAtEachChangeBesideAnotherLosesNothing) {
  if (!kFaultHooksBuilt) GTEST_SKIP() << "the program is built without its fault hooks (ZOLT_FAULT_SEAM)";
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE("change " + std::to_string(k));
    ASSERT_LT(k, 200);
    fresh_board();
    std::unique_ptr<DoorProcess> killed = start_visit(0, {{"ZOLT_TEST_KILL_AT", std::to_string(k)}});
    ASSERT_TRUE(killed);
    int code = GetParam().at_once ? 0 : killed->wait_exit(30000);
    std::unique_ptr<DoorProcess> beside = start_visit(1);
    ASSERT_TRUE(beside);
    if (GetParam().at_once) code = killed->wait_exit(30000);
    ASSERT_EQ(beside->wait_exit(30000), 1) << output(1);
    if (code == 1) break;
    ASSERT_EQ(code, kKilled) << output(0);
    expect_whole_files();
    std::unique_ptr<DoorProcess> again = start_visit(0);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->wait_exit(30000), 1) << output(0);
    expect_whole_files();
    EXPECT_EQ(total_uses(file("ZOLT/ZOLT.DAT")), 2);
    const std::string log = file("ZOLT/ZOLT.LOG");
    EXPECT_EQ(log.find("Runtime error"), std::string::npos) << log;
  }
  EXPECT_GT(k, 15);
}

INSTANTIATE_TEST_SUITE_P(Disks, BoardDiskTest, ::testing::ValuesIn(kBoardDisks), testing::CaseName());

}  // namespace
}  // namespace zolt
