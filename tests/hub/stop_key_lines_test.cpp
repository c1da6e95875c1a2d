// A stop key into a non-stop display reaches the caller as a stop on every
// kind of line, with the kernel's default buffers at both ends: the
// caller reads a bulletin of 1 MB at about 200 KB/s through a 16 KiB
// receive window, sends Ctrl-C or Ctrl-S half a second in, and from then
// on gets at most 64 KiB before the pause prompt after the display. What
// the door had handed the system before the key is counted too: the door
// keeps what the system holds for the line near what the line takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/caller_lines.h"
#include "support/case_name.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::CallerLineKind;

constexpr int kBulletinLines = 20000;  // 1 MB
constexpr int64_t kCallerRate = 200000;
constexpr int kReceiveWindow = 16384;
constexpr int kReadBeforeKeyMs = 500;
constexpr int64_t kMostAfterKey = 65536;

struct StopCase {
  const char* name;
  CallerLineKind line;
  char key;
};

constexpr char kCtrlC = 3, kCtrlS = 19;

const StopCase kCases[] = {
    {"TcpListen_CtrlC", CallerLineKind::kTcpListen, kCtrlC},
    {"TcpListen_CtrlS", CallerLineKind::kTcpListen, kCtrlS},
    {"HandedTcp_CtrlC", CallerLineKind::kHandedTcp, kCtrlC},
    {"HandedTcp_CtrlS", CallerLineKind::kHandedTcp, kCtrlS},
    {"InetdTcp_CtrlC", CallerLineKind::kInetdTcp, kCtrlC},
    {"InetdTcp_CtrlS", CallerLineKind::kInetdTcp, kCtrlS},
    {"HandedUnix_CtrlC", CallerLineKind::kHandedUnix, kCtrlC},
    {"HandedUnix_CtrlS", CallerLineKind::kHandedUnix, kCtrlS},
    {"StdioPipes_CtrlC", CallerLineKind::kStdioPipes, kCtrlC},
    {"StdioPipes_CtrlS", CallerLineKind::kStdioPipes, kCtrlS},
    {"StdioPty_CtrlC", CallerLineKind::kStdioPty, kCtrlC},
    {"StdioPty_CtrlS", CallerLineKind::kStdioPty, kCtrlS},
    {"SerialPair_CtrlC", CallerLineKind::kSerialPair, kCtrlC},
    {"SerialPair_CtrlS", CallerLineKind::kSerialPair, kCtrlS},
};

class StopKeyLinesTest : public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-stop-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(root_);
    ASSERT_EQ(sample::make_sample_board(root_.string(), {.installed = true}), "");
    std::ofstream bulletin(root_ / "ZOLT" / "ZOLTLOG2.ANS", std::ios::binary);
    for (int i = 0; i < kBulletinLines; ++i)
      bulletin << "\x1b[1;3" << 1 + i % 7 << "mLine " << i << " of the bulletin\x1b[0m, words to fill it out\r\n";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string output() const { return testing::read_file(root_ / "out.txt"); }
  std::string log() const { return testing::read_file(root_ / "ZOLT" / "ZOLT.LOG"); }

  fs::path root_;
};

TEST_P(StopKeyLinesTest, AtMost64KiBReachTheCallerAfterTheKey) {
  const StopCase& c = GetParam();
  if (c.line == CallerLineKind::kSerialPair && access("/usr/bin/socat", X_OK) != 0)
    GTEST_SKIP() << "socat is not installed (scripts/deps)";
  testing::CallerLine line;
  ASSERT_EQ(line.start(c.line, ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, testing::board_environment(root_),
                       (root_ / "out.txt").string(), kReceiveWindow),
            "");
  ASSERT_GE(line.read_until("] :"), 0) << output();
  ASSERT_TRUE(line.send("I"));
  ASSERT_GE(line.read_until("What would you like to do"), 0) << output();
  ASSERT_TRUE(line.send("1"));
  ASSERT_GE(line.read_until("MORE"), 0) << output();
  ASSERT_TRUE(line.send("="));
  const int64_t before = line.read_for(kReadBeforeKeyMs, kCallerRate);
  ASSERT_TRUE(line.send(std::string(1, c.key)));
  const int64_t after = line.read_until("<PAUSE>", kCallerRate);
  ASSERT_GE(after, 0) << "the display did not end; " << before << " bytes before the key\n" << output();
  EXPECT_LE(after, kMostAfterKey) << before << " bytes before the key";
  // The key was the display's: the pause still waits for its own.
  ASSERT_TRUE(line.send(" "));
  ASSERT_GE(line.read_until("What would you like to do"), 0) << output();
  ASSERT_TRUE(line.send("RQ"));
  EXPECT_EQ(line.wait_exit(), 0) << output();
  EXPECT_NE(log().find("Barak exited ZOLT and returned to LORD."), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Lines, StopKeyLinesTest, ::testing::ValuesIn(kCases), testing::CaseName());

}  // namespace
}  // namespace zolt
