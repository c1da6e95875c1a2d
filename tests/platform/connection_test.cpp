/*
 * Exercises connections over pipes, standard input and output, and loopback TCP, with the test or
 * a helper thread playing the caller. The common thread is how a line ends: bytes already sent are
 * still delivered, then hung_up() turns true, carrier() false, and writes take nothing. Pipe tests
 * keep ownership of their descriptors unless they hand it over. Tests that raise a signal or
 * replace descriptors 0 and 1 do so in a child process, which reports through its exit code.
 */
#include "platform/line/connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/line/connection_stream.h"
#include "support/case_name.h"
#include "support/tcp_test_peer.h"

namespace zolt {
namespace {

// Does a single read of at most 256 bytes. An empty result means either nothing now or a line that
// is gone, so callers ask hung_up() to tell them apart.
std::string read_text(Connection& c) {
  std::array<uint8_t, 256> buf;
  size_t n = c.read_some(buf);
  return std::string(reinterpret_cast<const char*>(buf.data()), n);
}

size_t write_text(Connection& c, std::string_view text) {
  return c.write_some({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// ---- Names that open_connection turns away ---------------------------------

struct RejectCase {
  const char* name;
  const char* reason;
};

class OpenConnectionRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(OpenConnectionRejects, WithAnErrorNamingTheLine) {
  std::string error;
  std::unique_ptr<Connection> c = open_connection(GetParam().name, error);
  EXPECT_EQ(c, nullptr);
  EXPECT_TRUE(error.starts_with(GetParam().name)) << error;
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// Ports run from 1 to 65535, so 0 and 65536 are the nearest values outside, and "23x" shows that
// the whole port text must be a number.
INSTANTIATE_TEST_SUITE_P(Names, OpenConnectionRejects,
                         ::testing::Values(RejectCase{"stdio,fast", "unknown option \"fast\""},
                                           RejectCase{"modem", "unknown connection"},
                                           RejectCase{"", "unknown connection"},
                                           RejectCase{"tcp:127.0.0.1", "expected tcp:HOST:PORT"},
                                           RejectCase{"tcp:127.0.0.1:0", "expected tcp:HOST:PORT"},
                                           RejectCase{"tcp:127.0.0.1:65536", "expected tcp:HOST:PORT"},
                                           RejectCase{"tcp:127.0.0.1:23x", "expected tcp:HOST:PORT"},
                                           RejectCase{"tcp:::1:23", "expected tcp:HOST:PORT"},
                                           RejectCase{"tcp:[::1:23", "expected tcp:HOST:PORT"}),
                         testing::CaseName());

// ---- A connection over pipes ------------------------------------------------

class PipeConnection : public ::testing::Test {
 protected:
  // The connection gets the read end of one pipe and the write end of the other; the test keeps
  // the opposite ends. The `false` leaves all four descriptors for the test to close.
  void SetUp() override {
    ASSERT_EQ(pipe(to_door_), 0);
    ASSERT_EQ(pipe(from_door_), 0);
    std::string error;
    conn_ = stream_connection(to_door_[0], from_door_[1], false, error);
    ASSERT_NE(conn_, nullptr) << error;
  }
  // The connection is destroyed before the descriptors it borrowed are closed.
  void TearDown() override {
    conn_.reset();
    for (int fd : {to_door_[0], to_door_[1], from_door_[0], from_door_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  // Takes the slot by reference and marks it -1, so TearDown skips it. A second close could hit an
  // unrelated descriptor that has since been given the same number.
  void close_end(int& fd) {
    close(fd);
    fd = -1;
  }
  // This read blocks, and the write end is open throughout the test, so call it only after the
  // connection has written something; on an empty pipe it would wait forever.
  std::string caller_reads() {
    char buf[256];
    ssize_t n = read(from_door_[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

  int to_door_[2] = {-1, -1};
  int from_door_[2] = {-1, -1};
  std::unique_ptr<Connection> conn_;
};

TEST_F(PipeConnection, CarriesBytesBothWaysWithoutBlocking) {
  ASSERT_EQ(write(to_door_[1], "abc", 3), 3);
  EXPECT_EQ(read_text(*conn_), "abc");
  EXPECT_EQ(read_text(*conn_), "");  // nothing now: no wait, no hang-up
  EXPECT_FALSE(conn_->hung_up());
  EXPECT_EQ(write_text(*conn_, "xyz"), 3u);
  EXPECT_EQ(caller_reads(), "xyz");
  EXPECT_TRUE(conn_->carrier());
}

TEST_F(PipeConnection, BorrowedDescriptorsStayBlocking) {
  // The door must not leave a shell's pipe or terminal non-blocking.
  EXPECT_EQ(fcntl(to_door_[0], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(fcntl(from_door_[1], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(conn_->wait_handle(), -1);
}

// At check_line the writer is gone but "k" is still in the pipe, so a hang-up reported then would
// lose the byte. The first read takes it, and the second finds end of file and marks the line as
// hung up.
TEST_F(PipeConnection, LastBytesArriveBeforeTheHangUp) {
  ASSERT_EQ(write(to_door_[1], "k", 1), 1);
  close_end(to_door_[1]);
  conn_->check_line();
  EXPECT_FALSE(conn_->hung_up());
  EXPECT_EQ(read_text(*conn_), "k");
  EXPECT_EQ(read_text(*conn_), "");
  EXPECT_TRUE(conn_->hung_up());
  EXPECT_FALSE(conn_->carrier());
}

// With no bytes left in the pipe, check_line alone must notice the closed writer, without a read.
TEST_F(PipeConnection, ClosedInputIsSeenByThePoll) {
  close_end(to_door_[1]);
  conn_->check_line();
  EXPECT_TRUE(conn_->hung_up());
}

TEST_F(PipeConnection, ClosedOutputIsSeenByThePoll) {
  close_end(from_door_[0]);
  conn_->check_line();
  EXPECT_TRUE(conn_->hung_up());
}

// Writing to a pipe without a reader normally raises SIGPIPE, which would end the test program.
// The second write shows that the hung-up state lasts.
TEST_F(PipeConnection, WriteToAGoneReaderIsAHangUpNotASignal) {
  close_end(from_door_[0]);
  EXPECT_EQ(write_text(*conn_, "lost"), 0u);
  EXPECT_TRUE(conn_->hung_up());
  EXPECT_EQ(write_text(*conn_, "lost"), 0u);
}

// 1 << 20 is 1048576 bytes, well above the 65536 that a Linux pipe holds by default. The
// descriptor itself is still blocking, so a plain write of this block would wait for a reader; the
// connection has to return with a part.
TEST_F(PipeConnection, AFullLineTakesPartOfAWrite) {
  std::vector<uint8_t> big(1 << 20, 'x');
  size_t taken = conn_->write_some(big);
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, big.size());
  EXPECT_EQ(conn_->write_some(big), 0u);  // full: nothing more now
  EXPECT_FALSE(conn_->hung_up());
}

// Passing `true` hands over both descriptors: the connection may make them non-blocking and closes
// them when destroyed. F_GETFD then returns -1 because the numbers are no longer open.
TEST(OwnedStreamConnection, ClosesItsDescriptors) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string error;
  auto conn = stream_connection(p[0], p[1], true, error);
  ASSERT_NE(conn, nullptr) << error;
  EXPECT_NE(fcntl(p[0], F_GETFL) & O_NONBLOCK, 0);
  conn.reset();
  EXPECT_EQ(fcntl(p[0], F_GETFD), -1);
  EXPECT_EQ(fcntl(p[1], F_GETFD), -1);
}

// ---- Signals ------------------------------------------------------------------

// Each runs in a child process and reports through its exit code.
[[noreturn]] void sighup_child() {
  int p[2];
  if (pipe(p) != 0) std::_Exit(2);
  std::string error;
  auto conn = stream_connection(p[0], p[1], true, error);
  if (!conn || conn->hung_up()) std::_Exit(3);
  raise(SIGHUP);
  std::_Exit(conn->hung_up() && !conn->carrier() ? 0 : 4);
}

// Each failing step has its own exit code, except that 2 stands for any failed setup call. Code 7
// means standard input was left non-blocking. in[1] is the only write end of its pipe, so closing
// it gives the last read an end of file.
[[noreturn]] void stdio_child() {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) std::_Exit(2);
  if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) std::_Exit(2);
  std::string error;
  auto conn = open_connection("stdio", error);
  if (!conn) std::_Exit(3);
  if (write(in[1], "in", 2) != 2) std::_Exit(2);
  if (read_text(*conn) != "in") std::_Exit(4);
  if (write_text(*conn, "out") != 3) std::_Exit(5);
  char buf[8];
  if (read(out[0], buf, sizeof buf) != 3) std::_Exit(6);
  if ((fcntl(0, F_GETFL) & O_NONBLOCK) != 0) std::_Exit(7);
  close(in[1]);
  read_text(*conn);
  std::_Exit(conn->hung_up() ? 0 : 8);
}

TEST(LineSignalsDeathTest, SighupHangsUpInsteadOfEndingTheProgram) {
  EXPECT_EXIT(sighup_child(), ::testing::ExitedWithCode(0), "");
}

TEST(StdioConnectionDeathTest, ReadsStandardInputAndWritesStandardOutput) {
  EXPECT_EXIT(stdio_child(), ::testing::ExitedWithCode(0), "");
}

// ---- TCP ------------------------------------------------------------------------

// Waits (sleeping on the handle) until `want` bytes came or the line is gone.
std::string read_until(Connection& c, size_t want) {
  RealClock clock;
  std::string got;
  for (int i = 0; i < 500 && got.size() < want && !c.hung_up(); ++i) {
    got += read_text(c);
    if (got.size() >= want) break;
    int h = c.wait_handle();
    clock.wait(20, {&h, 1});
  }
  return got;
}

// open_connection returns only once a caller is there, so the dialling runs in a thread of its
// own. `peer_got` is written by that thread and may be read only after the join.
TEST(TcpConnection, TakesTheFirstCallerAndSeesTheHangUp) {
  int port = testing::free_tcp_port();
  ASSERT_GT(port, 0);
  std::string peer_got;
  std::thread caller([&] {
    testing::TcpTestPeer peer;
    if (!peer.dial(port)) return;
    peer.send_text("hello");
    peer_got = peer.receive(5);
    peer.hang_up();
  });
  std::string error;
  auto conn = open_connection("tcp:127.0.0.1:" + std::to_string(port), error);
  ASSERT_NE(conn, nullptr) << error;
  EXPECT_EQ(read_until(*conn, 5), "hello");
  EXPECT_EQ(write_text(*conn, "world"), 5u);
  caller.join();
  EXPECT_EQ(peer_got, "world");
  // The caller sends nothing after "hello", so this wait for one more byte can end early only by
  // reading the end of the stream.
  read_until(*conn, 1);
  EXPECT_TRUE(conn->hung_up());
  EXPECT_FALSE(conn->carrier());
}

TEST(TcpConnection, WritingAfterThePeerClosedIsAHangUpNotASignal) {
  int port = testing::free_tcp_port();
  ASSERT_GT(port, 0);
  std::thread caller([&] {
    testing::TcpTestPeer peer;
    peer.dial(port);
  });
  std::string error;
  auto conn = open_connection("tcp:127.0.0.1:" + std::to_string(port), error);
  ASSERT_NE(conn, nullptr) << error;
  // Joining first makes sure the peer object is gone before the first write.
  caller.join();
  // Write without reading: the first write draws the peer's reset, a later
  // one fails with EPIPE, which must not raise SIGPIPE.
  RealClock clock;
  for (int i = 0; i < 50; ++i) {
    write_text(*conn, "ping");
    clock.wait(5, {});
  }
  EXPECT_TRUE(conn->hung_up());
}

}  // namespace
}  // namespace zolt
