#include "platform/stderr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace zolt {
namespace {

// Standard error stands on a pipe for the test's length.
class StandardErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(pipe_), 0);
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    saved_ = dup(2);
    ASSERT_GE(dup2(pipe_[1], 2), 0);
  }
  void TearDown() override {
    hold_standard_error_lines(false);
    set_standard_error_lines(true);
    dup2(saved_, 2);
    close(saved_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  std::string written() {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(pipe_[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

TEST_F(StandardErrorTest, ALineEndsWithANewline) {
  write_standard_error_line("Carrier Dropped, returning to BBS.");
  EXPECT_EQ(written(), "Carrier Dropped, returning to BBS.\n");
}

TEST_F(StandardErrorTest, HeldLinesComeWhenLetGo) {
  hold_standard_error_lines(true);
  write_standard_error_line("one");
  write_standard_error_line("two");
  EXPECT_EQ(written(), "");
  hold_standard_error_lines(false);
  EXPECT_EQ(written(), "one\ntwo\n");
}

TEST_F(StandardErrorTest, LinesOffWriteNothingEvenLater) {
  set_standard_error_lines(false);
  hold_standard_error_lines(true);
  write_standard_error_line("for the sysop only");
  hold_standard_error_lines(false);
  EXPECT_EQ(written(), "");
}

// A reader that reads nothing never holds the writer: the lines that do
// not fit are dropped whole and counted, and once the reader reads it gets
// whole lines only, the rest at the end of the run.
TEST_F(StandardErrorTest, AReaderThatReadsNothingNeverHoldsTheLines) {
  const uint64_t dropped_before = standard_error_dropped();
  const std::string line(99, 'e');
  constexpr int kLines = 4000;  // 400 KB: more than the pipe and the buffer hold
  int refused = 0;
  for (int i = 0; i < kLines; ++i)
    if (!write_standard_error_line(line)) ++refused;
  EXPECT_GT(refused, 0);
  const uint64_t dropped = standard_error_dropped() - dropped_before;
  EXPECT_EQ(dropped, static_cast<uint64_t>(refused) * 100);
  // The reader reads from now on; what was queued follows.
  std::string got = written();
  finish_standard_error(5000);
  got += written();
  EXPECT_EQ(got.size() + dropped, static_cast<size_t>(kLines) * 100);
  for (size_t at = 0; at < got.size(); at += 100) ASSERT_EQ(got.substr(at, 100), line + "\n") << "at byte " << at;
}

TEST_F(StandardErrorTest, KnowsTheSameOpenFile) {
  EXPECT_TRUE(standard_error_is(pipe_[1]));
  const int other = open("/dev/zero", O_RDONLY);
  EXPECT_FALSE(standard_error_is(other));
  close(other);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_GE(dup2(pair[0], 2), 0);
  EXPECT_TRUE(standard_error_is(pair[0]));
  EXPECT_FALSE(standard_error_is(pair[1]));
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace zolt
