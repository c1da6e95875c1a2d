/*
 * Dials out to a BBS over TCP by connection name and checks the talk, the hang-up and a refused
 * call. Each successful call needs the listener first, since its port goes into the name; the dial
 * then completes from the listen backlog, before the test accepts the peer.
 */
#include "platform/line/connection_dial.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/connection_test_io.h"
#include "platform/line/connection.h"
#include "support/tcp_test_peer.h"

namespace zolt {
namespace {

using testing::read_fd;
using testing::read_until;
using testing::wait_for_hang_up;
using testing::write_fd;
using testing::write_text;

// The BBS's side: a listener on the loopback address of one family.
class Listener {
 public:
  explicit Listener(int family) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a{};
    socklen_t len;
    if (family == AF_INET6) {
      auto* six = reinterpret_cast<sockaddr_in6*>(&a);
      six->sin6_family = AF_INET6;
      six->sin6_addr = in6addr_loopback;
      len = sizeof *six;
    } else {
      auto* four = reinterpret_cast<sockaddr_in*>(&a);
      four->sin_family = AF_INET;
      four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *four;
    }
    // The address was zeroed, so binding asks for port 0 and the kernel picks a free one;
    // getsockname then overwrites the address with the real port. If a step fails, port_ stays 0,
    // which the tests check, and the destructor still closes the socket.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  }
  ~Listener() {
    if (caller_ >= 0) close(caller_);
    if (fd_ >= 0) close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }  // 0 when the listener could not be made

  // The door's connection, within about five seconds.
  int accept_caller() {
    // Waiting with poll first keeps a call that never arrives from blocking the test in accept;
    // the result is then -1.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) == 1) caller_ = accept(fd_, nullptr, nullptr);
    return caller_;
  }
  void hang_up() {
    close(caller_);
    // Forgetting the descriptor keeps the destructor from closing a number that may by then belong
    // to something else.
    caller_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  int caller_ = -1;
};

// A fatal assertion can't be used in a function that returns a value, so a failure is only
// recorded here and each test must check for null before using the connection.
std::unique_ptr<Connection> dial(const std::string& name) {
  std::string error;
  auto conn = open_connection(name, error);
  EXPECT_NE(conn, nullptr) << error;
  return conn;
}

// Carrier is checked on both sides of the hang-up: it must hold while the peer is open and drop
// once the close has been noticed.
void talk_and_hang_up(Listener& bbs, Connection& conn) {
  int peer = bbs.accept_caller();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(write_fd(peer, "login:"));
  EXPECT_EQ(read_until(conn, 6), "login:");
  EXPECT_EQ(write_text(conn, "door"), 4u);
  EXPECT_EQ(read_fd(peer, 4), "door");
  EXPECT_TRUE(conn.carrier());
  bbs.hang_up();
  EXPECT_TRUE(wait_for_hang_up(conn));
  EXPECT_FALSE(conn.carrier());
}

TEST(DialConnection, ReachesTheBbsAndSeesItHangUp) {
  Listener bbs(AF_INET);
  ASSERT_GT(bbs.port(), 0);
  auto conn = dial("connect:127.0.0.1:" + std::to_string(bbs.port()));
  ASSERT_NE(conn, nullptr);
  talk_and_hang_up(bbs, *conn);
}

TEST(DialConnection, ReachesAnIpv6Bbs) {
  Listener bbs(AF_INET6);
  // A machine without IPv6 loopback can't make this listener, which is no fault of the dialling
  // code, so the test is skipped rather than failed.
  if (bbs.port() == 0) GTEST_SKIP() << "no IPv6 loopback here";
  auto conn = dial("connect:[::1]:" + std::to_string(bbs.port()));
  ASSERT_NE(conn, nullptr);
  talk_and_hang_up(bbs, *conn);
}

// With no host every loopback address is tried in turn, so a BBS that
// listens on IPv4 only is found even where ::1 comes first.
TEST(DialConnection, AnEmptyHostIsThisMachine) {
  Listener bbs(AF_INET);
  ASSERT_GT(bbs.port(), 0);
  auto conn = dial("connect::" + std::to_string(bbs.port()));
  ASSERT_NE(conn, nullptr);
  talk_and_hang_up(bbs, *conn);
}

TEST(DialConnection, NobodyListeningIsAnError) {
  int port = testing::free_tcp_port();
  ASSERT_GT(port, 0);
  std::string name = "connect:127.0.0.1:" + std::to_string(port);
  std::string error;
  EXPECT_EQ(open_connection(name, error), nullptr);
  // The message has to open with the full connection name, so that a user sees which line failed,
  // and also carry the system's reason.
  EXPECT_TRUE(error.starts_with(name)) << error;
  EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
}

TEST(DialConnection, TelnetOffersGoOutOnConnect) {
  Listener bbs(AF_INET);
  ASSERT_GT(bbs.port(), 0);
  auto conn = dial("connect:127.0.0.1:" + std::to_string(bbs.port()) + ",telnet");
  ASSERT_NE(conn, nullptr);
  // Nothing is written through the connection before the read, so the bytes the peer gets come
  // from opening it alone.
  int peer = bbs.accept_caller();
  ASSERT_GE(peer, 0);
  EXPECT_EQ(read_fd(peer, 3), "\xFF\xFB\x01");  // IAC WILL ECHO comes first
}

}  // namespace
}  // namespace zolt
