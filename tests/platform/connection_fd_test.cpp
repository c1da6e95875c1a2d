#include "platform/line/connection_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/connection_test_io.h"
#include "platform/line/connection.h"
#include "platform/line/connection_stream.h"
#include "support/loopback.h"

namespace zolt {
namespace {

using testing::read_fd;
using testing::read_until;
using testing::wait_for_hang_up;
using testing::write_fd;
using testing::write_text;

std::unique_ptr<Connection> open_named(const std::string& name) {
  std::string error;
  auto conn = open_connection(name, error);
  EXPECT_NE(conn, nullptr) << error;
  return conn;
}

// ---- A socket the BBS handed over --------------------------------------------

class HandedSocket : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0); }
  void TearDown() override {
    conn_.reset();
    for (int fd : ends_) {
      if (fd >= 0) close(fd);
    }
  }
  void open_door_end(const std::string& options = "") {
    conn_ = open_named("fd:" + std::to_string(door()) + options);
    ASSERT_NE(conn_, nullptr);
  }
  int door() const { return ends_[0]; }
  int& bbs() { return ends_[1]; }

  int ends_[2] = {-1, -1};
  std::unique_ptr<Connection> conn_;
};

TEST_F(HandedSocket, CarriesBytesBothWays) {
  open_door_end();
  EXPECT_FALSE(conn_->is_serial_line());
  ASSERT_TRUE(write_fd(bbs(), "ping"));
  EXPECT_EQ(read_until(*conn_, 4), "ping");
  EXPECT_EQ(write_text(*conn_, "pong"), 4u);
  EXPECT_EQ(read_fd(bbs(), 4), "pong");
  EXPECT_TRUE(conn_->carrier());
}

TEST_F(HandedSocket, StaysOpenAndBlockingForTheBbs) {
  int flags = fcntl(door(), F_GETFL);
  open_door_end();
  conn_.reset();
  EXPECT_EQ(fcntl(door(), F_GETFL), flags);
}

TEST_F(HandedSocket, ThePeerClosingIsAHangUpAfterItsLastBytes) {
  open_door_end();
  ASSERT_TRUE(write_fd(bbs(), "bye"));
  close(bbs());
  bbs() = -1;
  EXPECT_EQ(read_until(*conn_, 3), "bye");
  EXPECT_TRUE(wait_for_hang_up(*conn_));
  EXPECT_FALSE(conn_->carrier());
}

TEST_F(HandedSocket, ThePeerShuttingDownIsAHangUp) {
  open_door_end();
  ASSERT_EQ(shutdown(bbs(), SHUT_RDWR), 0);
  EXPECT_TRUE(wait_for_hang_up(*conn_));
}

TEST_F(HandedSocket, TakesTheTelnetAndUtf8OptionsInEitherOrder) {
  for (const char* options : {",telnet,utf8", ",utf8,telnet"}) {
    SCOPED_TRACE(options);
    open_door_end(options);
    EXPECT_EQ(conn_->wait_handle(), door());  // the socket's own handles show through
    EXPECT_EQ(conn_->write_handle(), door());
    // The offers, then the box character as UTF-8 (UTF-8 never needs IAC
    // doubling, so what comes out shows that UTF-8 sits above telnet).
    EXPECT_EQ(write_text(*conn_, "\xC4"), 1u);
    static const char kExpected[] =
        "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"
        "\xE2\x94\x80";
    const std::string offers(kExpected, sizeof kExpected - 1);
    EXPECT_EQ(read_fd(bbs(), offers.size()), offers);
    // A command in the middle of a UTF-8 character is removed first.
    ASSERT_TRUE(write_fd(bbs(), std::string("\xC3\xFF\xF1\xA9\r\n", 6)));
    EXPECT_EQ(read_until(*conn_, 2), "\x82\r");
    conn_.reset();
  }
}

// ---- A terminal the BBS handed over ------------------------------------------

class HandedTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    conn_.reset();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<Connection> conn_;
};

TEST_F(HandedTerminal, IsARawSerialLine) {
  conn_ = open_named("fd:" + std::to_string(slave_));
  ASSERT_NE(conn_, nullptr);
  EXPECT_TRUE(conn_->is_serial_line());
  ASSERT_TRUE(write_fd(master_, "a\r\x03"));
  EXPECT_EQ(read_until(*conn_, 3), "a\r\x03");
  EXPECT_EQ(write_text(*conn_, "b\n"), 2u);
  EXPECT_EQ(read_fd(master_, 2), "b\n");
}

TEST_F(HandedTerminal, IsLeftAsFound) {
  int flags = fcntl(slave_, F_GETFL);
  termios before{};
  tcgetattr(slave_, &before);
  conn_ = open_named("fd:" + std::to_string(slave_) + ",nodcd");
  ASSERT_NE(conn_, nullptr);
  EXPECT_EQ(fcntl(slave_, F_GETFL) & O_NONBLOCK, 0);  // the BBS's description never turns non-blocking
  conn_.reset();
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);  // still open
  EXPECT_EQ(fcntl(slave_, F_GETFL), flags);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// A terminal as standard input (a BBS's door module runs the door on a
// fresh pty in line mode): raw mode for the run, as a handed-over terminal
// gets, so that a key arrives at once, unechoed, and Ctrl-C is a key; put
// back as found at the end. Standard output may be the same terminal or
// elsewhere.
TEST_F(HandedTerminal, AsStandardInputIsRawForTheRunAndLeftAsFound) {
  int out_pipe[2];
  ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  for (int out : {slave_, out_pipe[1]}) {
    SCOPED_TRACE(out == slave_ ? "output to the terminal" : "output to a pipe");
    termios before{};
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    std::string error;
    conn_ = stream_connection(slave_, out, false, error);
    ASSERT_NE(conn_, nullptr) << error;
    termios during{};
    ASSERT_EQ(tcgetattr(slave_, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    ASSERT_TRUE(write_fd(master_, "q\x03"));
    EXPECT_EQ(read_until(*conn_, 2), "q\x03");  // no Enter needed, no signal
    conn_.reset();
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
  }
  close(out_pipe[0]);
  close(out_pipe[1]);
}

TEST_F(HandedTerminal, TheFarEndClosingIsAHangUp) {
  conn_ = open_named("fd:" + std::to_string(slave_));
  ASSERT_NE(conn_, nullptr);
  close(master_);
  master_ = -1;
  EXPECT_TRUE(wait_for_hang_up(*conn_));
  EXPECT_FALSE(conn_->carrier());
}

// ---- A TCP socket the BBS handed over -----------------------------------------

// A connected pair of loopback TCP sockets: the BBS's accepted end and the
// caller's.
struct TcpPair {
  int accepted = -1;
  int dialled = -1;
  TcpPair() {
    int port = 0;
    const int listener = testing::listen_loopback(port, 1);
    dialled = listener >= 0 ? testing::dial_loopback(port, 5000) : -1;
    accepted = dialled >= 0 ? testing::accept_within(listener, 5000) : -1;
    if (listener >= 0) close(listener);
  }
  ~TcpPair() {
    for (int fd : {accepted, dialled})
      if (fd >= 0) close(fd);
  }
};

int no_delay(int fd) {
  int on = 0;
  socklen_t length = sizeof on;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 ? on : -1;
}

TEST(HandedTcpSocket, SendsSmallWritesAtOnce) {
  TcpPair pair;
  ASSERT_GE(pair.accepted, 0);
  ASSERT_EQ(no_delay(pair.accepted), 0);  // as accept() gives it
  std::string error;
  auto conn = open_connection("fd:" + std::to_string(pair.accepted), error);
  ASSERT_NE(conn, nullptr) << error;
  EXPECT_EQ(no_delay(pair.accepted), 1);
  EXPECT_EQ(write_text(*conn, "menu"), 4u);
  EXPECT_EQ(read_fd(pair.dialled, 4), "menu");
}

// ---- Descriptors that cannot be a line ---------------------------------------

TEST(HandedDescriptor, APipeIsRefused) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string error;
  EXPECT_EQ(open_connection("fd:" + std::to_string(p[0]), error), nullptr);
  EXPECT_NE(error.find("is neither a socket nor a terminal"), std::string::npos) << error;
  close(p[0]);
  close(p[1]);
}

TEST(HandedDescriptor, AClosedDescriptorIsRefused) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  close(p[1]);
  std::string error;
  EXPECT_EQ(open_connection("fd:" + std::to_string(p[0]), error), nullptr);
  EXPECT_NE(error.find("Bad file descriptor"), std::string::npos) << error;
}

}  // namespace
}  // namespace zolt
