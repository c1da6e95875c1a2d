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
