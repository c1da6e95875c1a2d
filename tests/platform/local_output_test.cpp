#include "platform/console/local_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/case_name.h"

namespace zolt {
namespace {

// Local output whose reader reads nothing: the writes come back at once,
// what does not fit is dropped and counted, and the descriptor itself
// keeps its blocking mode (others share it). A reader that reads gets every
// byte.
struct Target {
  const char* name;
  int kind;  // 0 a pipe, 1 a socket pair, 2 a regular file
};

class LocalOutputTest : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    const int kind = GetParam().kind;
    if (kind == 0) {
      ASSERT_EQ(pipe(fds_), 0);
    } else if (kind == 1) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
      std::swap(fds_[0], fds_[1]);
    } else {
      FILE* f = std::tmpfile();
      ASSERT_NE(f, nullptr);
      fds_[1] = dup(fileno(f));
      fds_[0] = dup(fileno(f));
      std::fclose(f);
    }
  }
  void TearDown() override {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  // What the reader side took since the last look, read without blocking.
  size_t read_all() {
    if (GetParam().kind == 2) {
      const auto size = static_cast<size_t>(lseek(fds_[0], 0, SEEK_END));
      const size_t fresh = size - file_seen_;
      file_seen_ = size;
      return fresh;
    }
    fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
    size_t total = 0;
    char buf[65536];
    for (ssize_t n; (n = read(fds_[0], buf, sizeof buf)) > 0;) total += static_cast<size_t>(n);
    return total;
  }
  int fds_[2] = {-1, -1};
  size_t file_seen_ = 0;
};

TEST_P(LocalOutputTest, AReaderThatReadsNothingNeverHoldsTheWriter) {
  const bool file = GetParam().kind == 2;
  LocalOutput out(fds_[1], size_t{256} * 1024);
  const std::string chunk(size_t{64} * 1024, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 64; ++i) out.write(chunk);  // 4 MiB
  out.drain(100);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const size_t read = read_all();
  if (file) {
    EXPECT_EQ(out.dropped(), 0u);
  } else {
    EXPECT_GT(out.dropped(), 0u);
  }
  EXPECT_EQ(read + out.dropped(), 64 * chunk.size());
  EXPECT_EQ(fcntl(fds_[1], F_GETFL) & O_NONBLOCK, 0);
}

TEST_P(LocalOutputTest, AReaderThatReadsGetsEveryByte) {
  LocalOutput out(fds_[1], size_t{256} * 1024);
  const std::string chunk(size_t{16} * 1024, 'y');
  size_t read = 0;
  for (int i = 0; i < 64; ++i) {
    out.write(chunk);
    read += read_all();
  }
  out.drain(1000);
  read += read_all();
  EXPECT_EQ(out.dropped(), 0u);
  EXPECT_EQ(read, 64 * chunk.size());
}

TEST_P(LocalOutputTest, AReaderGoneDropsTheRest) {
  if (GetParam().kind == 2) GTEST_SKIP() << "a file has no reader to lose";
  LocalOutput out(fds_[1], 1024);
  close(fds_[0]);
  fds_[0] = -1;
  out.write(std::string(3000, 'z'));
  out.drain(100);
  EXPECT_EQ(out.dropped(), 3000u);
}

INSTANTIATE_TEST_SUITE_P(Targets, LocalOutputTest,
                         ::testing::Values(Target{"pipe", 0}, Target{"socket", 1}, Target{"file", 2}),
                         testing::CaseName());

}  // namespace
}  // namespace zolt
