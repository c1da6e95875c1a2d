// The caller keeps control while the built program writes, run as a BBS
// runs it over loopback TCP: a Ctrl-C into a non-stop display stops it at
// once and is not left for the pause after it, and the text before a pause
// is on the caller's screen while the pause runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/handed_line.h"
#include "support/tcp_test_peer.h"
#include "support/visit_caller.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;

class CallerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-control-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ASSERT_EQ(sample::make_sample_board(root_.string(), {.installed = true}), "");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string log() const { return testing::read_file(root_ / "ZOLT" / "ZOLT.LOG"); }

  fs::path root_;
  testing::DoorProcess door_;
};

// The usage bulletin of 200,000 lines, shown non-stop; a caller sends
// Ctrl-C into it, reading slowly through a small receive buffer or at full
// speed. From the moment the key is there for the door to read, the door
// hands the line at most what it had under way, not the rest of the file:
// for a slow reader the line takes little at a time (16 KiB at most), for a
// fast one the door writes its gathered output 32 KiB at a time. The door
// is held stopped while the test reads the count and sends the key, so
// that the count starts where the key arrives, however late either side
// runs on a busy machine.
struct CtrlCCase {
  const char* name;
  int caller_receive_buffer;  // 0: the kernel's own
  int64_t bytes_per_second;   // the caller's reading; 0: at full speed
  int read_ms;                // how long it reads before the Ctrl-C
  int64_t most_after;         // bytes handed after the Ctrl-C, at most
};

class CtrlCTest : public CallerControlTest, public ::testing::WithParamInterface<CtrlCCase> {};

TEST_P(CtrlCTest, StopsANonStopDisplayAtOnce) {
  const CtrlCCase& c = GetParam();
  {
    std::ofstream bulletin(root_ / "ZOLT" / "ZOLTLOG1.ANS", std::ios::binary);
    for (int i = 0; i < 200000; ++i) bulletin << "Line " << i << " of the bulletin, some words to fill it\r\n";
  }
  testing::HandedLine line;
  ASSERT_TRUE(line.open(c.caller_receive_buffer));
  const int fd = line.door_end();
  ASSERT_TRUE(door_.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"},
                          testing::board_environment(root_, "fd:" + std::to_string(fd)), (root_ / "out.txt").string(),
                          "/dev/null", fd));
  ASSERT_GE(line.read_until("] :"), 0) << door_.output();
  line.send("I");
  ASSERT_GE(line.read_until("What would you like to do"), 0);
  line.send("2");
  ASSERT_GE(line.read_until("MORE"), 0);
  line.send("=");
  line.read_for(c.read_ms, c.bytes_per_second);
  ASSERT_TRUE(door_.pause()) << door_.output();
  const int64_t handed_before = line.handed();
  line.send("\x03");
  door_.resume();
  ASSERT_GE(line.read_until("<PAUSE>", c.bytes_per_second), 0) << "the display did not end";
  EXPECT_LE(line.handed() - handed_before, c.most_after);
  EXPECT_EQ(testing::read_file(root_ / "out.txt").find("Line 199999 of"), std::string::npos) << "shown to its end";
  // The Ctrl-C was the display's: the pause still waits for its key.
  line.send("Z");
  ASSERT_GE(line.read_until("What would you like to do"), 0);
  line.send("RQ");
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
  EXPECT_NE(log().find("Barak exited ZOLT and returned to LORD."), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Callers, CtrlCTest,
                         ::testing::Values(CtrlCCase{"slow_reader_small_buffer", 8192, 200000, 50, 16384},
                                           CtrlCCase{"fast_reader", 0, 0, 2, 32768 + 1024}),
                         testing::CaseName());

// Without LORD's list the player is told so and the run ends after a pause
// of 1.5 s, which runs with the text on the caller's screen.
TEST_F(CallerControlTest, TheMajorErrorTextIsShownWhileItsPauseRuns) {
  for (const auto& entry : fs::directory_iterator(root_ / "LORD"))
    if (entry.path().filename().string() == "3RDPARTY.DAT") fs::remove(entry.path());
  const int port = testing::free_tcp_port();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(door_.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"},
                          testing::board_environment(root_, "tcp:127.0.0.1:" + std::to_string(port)),
                          (root_ / "out.txt").string()));
  testing::LineEnd caller;
  caller.adopt(testing::dial_loopback(port, 10000));
  ASSERT_TRUE(caller.open());
  std::string got;
  int64_t text_at = -1;
  for (int64_t start = testing::now_ms(); testing::now_ms() - start < 20000;) {
    got += caller.receive_some(20);
    if (text_at < 0 && got.find("operation of LORD IGMs and ZOLT!") != std::string::npos) text_at = testing::now_ms();
    if (caller.ended()) break;
  }
  ASSERT_GE(text_at, 0) << got;
  const int64_t shown_ms = testing::now_ms() - text_at;
  EXPECT_GE(shown_ms, 1200) << "the line closed " << shown_ms << " ms after the text came";
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
}

}  // namespace
}  // namespace zolt
