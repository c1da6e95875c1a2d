// What the system holds of the door's output: while a connection is open,
// a socket or pipe the BBS handed over holds little (a smaller setting of
// the BBS's own stays), and it has the BBS's setting back once the
// connection has ended; a terminal's output queue goes at a stop.
#include "platform/line/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/line/connection.h"
#include "platform/line/connection_fd.h"
#include "platform/line/connection_serial.h"
#include "platform/line/connection_stream.h"
#include "support/case_name.h"
#include "support/loopback.h"

namespace zolt {
namespace {

enum class Line { kTcpSocket, kUnixSocket, kPipe };

struct QueueCase {
  const char* name;
  Line line;
  std::optional<int> bbs_setting;  // what the BBS set before handing it over
  int while_open;                  // the setting while the connection is open
};

// The setting as the system reads it back: TCP_NOTSENT_LOWAT, SO_SNDBUF
// (doubled by the kernel), the pipe's size.
int setting(Line line, int fd) {
  if (line == Line::kPipe) return fcntl(fd, F_GETPIPE_SZ);
  int value = -1;
  socklen_t length = sizeof value;
  if (line == Line::kTcpSocket)
    getsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, &length);
  else
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, &length);
  return value;
}

void set(Line line, int fd, int value) {
  if (line == Line::kPipe)
    ASSERT_GE(fcntl(fd, F_SETPIPE_SZ, value), 0);
  else if (line == Line::kTcpSocket)
    ASSERT_EQ(setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value), 0);
  else
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, sizeof value), 0);
}

const QueueCase kCases[] = {
    {"tcp_socket", Line::kTcpSocket, std::nullopt, OutputQueue::kTcpUnsentBytes},
    {"tcp_socket_held_smaller_by_the_bbs", Line::kTcpSocket, 4096, 4096},
    {"unix_socket", Line::kUnixSocket, std::nullopt, 2 * OutputQueue::kUnixSendBuffer},
    {"unix_socket_held_smaller_by_the_bbs", Line::kUnixSocket, 4096, 2 * 4096},
    {"pipe", Line::kPipe, std::nullopt, OutputQueue::kPipeBytes},
    {"pipe_held_smaller_by_the_bbs", Line::kPipe, 4096, 4096},
};

class HandedQueueTest : public ::testing::TestWithParam<QueueCase> {
 protected:
  void TearDown() override {
    for (int fd : fds_) close(fd);
  }
  // The BBS's descriptors: the door's end (written to) and, for a pipe,
  // the door's input.
  int door_end(Line line, int& input) {
    int ends[2] = {-1, -1};
    if (line == Line::kTcpSocket) {
      int port = 0;
      const int listener = testing::listen_loopback(port);
      ends[1] = testing::dial_loopback(port, 5000);
      ends[0] = testing::accept_within(listener, 5000);
      close(listener);
    } else if (line == Line::kUnixSocket) {
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    } else {
      int keys[2];
      pipe2(keys, O_CLOEXEC);
      pipe2(ends, O_CLOEXEC);
      std::swap(ends[0], ends[1]);  // the door writes the pipe
      fds_.insert(fds_.end(), {keys[0], keys[1]});
      input = keys[0];
    }
    fds_.insert(fds_.end(), {ends[0], ends[1]});
    return ends[0];
  }
  std::vector<int> fds_;
};

TEST_P(HandedQueueTest, HoldsLittleWhileOpenAndIsGivenBack) {
  const QueueCase& c = GetParam();
  int input = -1;
  const int fd = door_end(c.line, input);
  ASSERT_GE(fd, 0);
  if (c.bbs_setting) set(c.line, fd, *c.bbs_setting);
  const int bbs = setting(c.line, fd);
  std::string error;
  std::unique_ptr<Connection> conn =
      c.line == Line::kPipe ? stream_connection(input, fd, false, error) : handed_over_connection(fd, true, error);
  ASSERT_NE(conn, nullptr) << error;
  EXPECT_EQ(setting(c.line, fd), c.while_open);
  conn.reset();
  EXPECT_EQ(setting(c.line, fd), bbs);
}

INSTANTIATE_TEST_SUITE_P(Lines, HandedQueueTest, ::testing::ValuesIn(kCases), testing::CaseName());

// A terminal takes some KiB of output that its far end has not read; a stop
// drops them, up to what the far end's line discipline already holds.
struct TerminalCase {
  const char* name;
  bool serial_device;  // opened as a serial device, else standard output
};

class TerminalQueueTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalQueueTest, AStopDropsWhatTheTerminalHolds) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  std::string error;
  const int slave_out = dup(slave);  // standard input and output, as a BBS's door module hands them over
  std::unique_ptr<Connection> conn = GetParam().serial_device ? open_serial_device(slave_name, false, error)
                                                              : stream_connection(slave, slave_out, false, error);
  ASSERT_NE(conn, nullptr) << error;
  const std::vector<uint8_t> block(4096, 'x');
  size_t written = 0;
  for (size_t n = 1; n > 0 && written < (1u << 20); written += n) n = conn->write_some(block);
  ASSERT_GT(written, 8192u);
  conn->discard_output();
  size_t got = 0;
  char buf[65536];
  for (ssize_t n = 1; n > 0; got += static_cast<size_t>(n)) {
    pollfd p{master, POLLIN, 0};
    n = poll(&p, 1, 100) > 0 ? read(master, buf, sizeof buf) : 0;
    if (n < 0) n = 0;
  }
  EXPECT_LT(got, written - 4096) << written << " written";
  conn.reset();
  close(slave_out);
  close(slave);
  close(master);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalQueueTest,
                         ::testing::Values(TerminalCase{"standard_output", false}, TerminalCase{"serial_device", true}),
                         testing::CaseName());

}  // namespace
}  // namespace zolt
