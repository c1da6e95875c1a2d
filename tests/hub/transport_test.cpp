// A player's run over every kind of caller line a BBS can hand the door:
// a TCP listener the caller dials, a dial-out to the BBS's listener, a
// socket or a terminal handed over as a descriptor, a serial device (a pty
// stands in), and the telnet and UTF-8 options over TCP. Each run goes
// through the banner to the main menu and ends either by Q or by the
// caller hanging up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/tcp_test_peer.h"
#include "support/visit_caller.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;
using testing::TelnetDecoder;
using testing::VisitCaller;

// How the caller's line reaches the door.
enum class Way {
  kListen,        // tcp:127.0.0.1:PORT, the test dials
  kDialOut,       // connect:127.0.0.1:PORT, the test listens and accepts
  kHandedSocket,  // fd:3, one end of a socketpair
  kSerialPty,     // the pty's slave path as a serial device
  kHandedTty,     // fd:3, the pty's slave handed over
};

struct LineKind {
  const char* name;
  Way way;
  const char* options;  // appended to the line's name
  // The banner's top-left corner and the first stroke after it, as the
  // caller's bytes carry them.
  std::string_view corner;
};

constexpr std::string_view kCp437Corner = "\xDA\xC4";
constexpr std::string_view kUtf8Corner = "\xE2\x94\x8C\xE2\x94\x80";  // U+250C U+2500

const LineKind kKinds[] = {
    {"Tcp", Way::kListen, "", kCp437Corner},
    {"Connect", Way::kDialOut, "", kCp437Corner},
    {"HandedSocket", Way::kHandedSocket, "", kCp437Corner},
    {"SerialPty", Way::kSerialPty, ",nodcd", kCp437Corner},
    {"HandedTty", Way::kHandedTty, ",nodcd", kCp437Corner},
    {"Telnet", Way::kListen, ",telnet", kCp437Corner},
    {"Utf8", Way::kListen, ",utf8", kUtf8Corner},
    {"TelnetUtf8", Way::kListen, ",telnet,utf8", kUtf8Corner},
};

bool has_option(const LineKind& kind, std::string_view option) {
  return std::string_view(kind.options).find(option) != std::string_view::npos;
}

std::string top_of_banner() { return "\xDA" + std::string(33, '\xC4') + "\xBF"; }

class TransportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised case's name carries a '/'.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    root_ = fs::temp_directory_path() / ("zolt-transport-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(root_);
    ASSERT_EQ(sample::make_sample_board(root_.string(), {.installed = true}), "");
  }
  void TearDown() override {
    if (pty_slave_ >= 0) close(pty_slave_);
    if (listener_ >= 0) close(listener_);
    fs::remove_all(root_);
  }

  std::map<std::string, std::string> environment(const std::string& com1) const {
    return testing::board_environment(root_, com1);
  }

  bool start_door(const std::string& line, int keep_fd = -1) {
    return door_.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, environment(line), (root_ / "out.txt").string(), "/dev/null",
                       keep_fd, keep_fd >= 0 ? 3 : -1);
  }

  // Opens a pty master for the caller and keeps a slave descriptor open
  // here for the whole case, so the master neither reads EIO nor polls as
  // hung up before the door has opened its side. Empty on failure.
  std::string open_pty(int& master) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
    char name[256];
    if (ptsname_r(master, name, sizeof name) != 0) return "";
    pty_slave_ = open(name, O_RDWR | O_NOCTTY);
    return pty_slave_ >= 0 ? name : "";
  }

  // Starts a player run on node 1 with the caller on a line of `kind`.
  void start_call(const LineKind& kind) {
    caller_ = std::make_unique<VisitCaller>(has_option(kind, "telnet"), has_option(kind, "utf8"));
    const std::string options = kind.options;
    switch (kind.way) {
      case Way::kListen: {
        int port = testing::free_tcp_port();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(start_door("tcp:127.0.0.1:" + std::to_string(port) + options));
        int fd = testing::dial_loopback(port, 10000);
        ASSERT_GE(fd, 0) << door_.output();
        caller_->line().adopt(fd);
        break;
      }
      case Way::kDialOut: {
        int port = 0;
        listener_ = testing::listen_loopback(port);
        ASSERT_GE(listener_, 0);
        ASSERT_TRUE(start_door("connect:127.0.0.1:" + std::to_string(port) + options));
        int fd = testing::accept_within(listener_, 10000);
        ASSERT_GE(fd, 0) << door_.output();
        caller_->line().adopt(fd);
        break;
      }
      case Way::kHandedSocket: {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        caller_->line().adopt(ends[0]);
        bool started = start_door("fd:3" + options, ends[1]);
        close(ends[1]);
        ASSERT_TRUE(started);
        break;
      }
      case Way::kSerialPty: {
        int master = -1;
        std::string slave = open_pty(master);
        caller_->line().adopt(master);
        ASSERT_FALSE(slave.empty());
        ASSERT_TRUE(start_door(slave + options));
        break;
      }
      case Way::kHandedTty: {
        int master = -1;
        std::string slave = open_pty(master);
        caller_->line().adopt(master);
        ASSERT_FALSE(slave.empty());
        ASSERT_TRUE(start_door("fd:3" + options, pty_slave_));
        break;
      }
    }
  }

  VisitCaller& caller() { return *caller_; }
  std::string screen() { return caller_->screen().text(); }

  std::string file(const std::string& relative) const { return testing::read_file(root_ / relative); }
  std::string log() const { return file("ZOLT/ZOLT.LOG"); }

  static size_t count(const std::string& text, const std::string& what) { return testing::count_of(text, what); }

  fs::path root_;
  DoorProcess door_;
  std::unique_ptr<VisitCaller> caller_;
  int pty_slave_ = -1;
  int listener_ = -1;
};

class TransportTest : public TransportRun, public ::testing::WithParamInterface<LineKind> {};

TEST_P(TransportTest, BannerMenuAndQuit) {
  const LineKind& kind = GetParam();
  start_call(kind);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(caller().wait_for("Where would you like to go")) << screen() << door_.output();
  EXPECT_NE(screen().find("Where would you like to go, Barak? <1 - 9> [Q] :"), std::string::npos) << screen();
  EXPECT_NE(screen().find("<1> Dragon's Tavern"), std::string::npos) << screen();

  // The banner came before the menu, in the line's own character form.
  const std::string& data = caller().data();
  size_t banner = data.find(top_of_banner());
  ASSERT_NE(banner, std::string::npos);
  EXPECT_LT(banner, data.find("Where would you like to go"));
  EXPECT_NE(data.find("ZOLT door layer", banner), std::string::npos);
  EXPECT_NE(caller().raw().find(kind.corner), std::string::npos);
  if (has_option(kind, "utf8")) {
    EXPECT_EQ(caller().utf8().malformed(), 0);
  }
  if (has_option(kind, "telnet")) {
    EXPECT_EQ(caller().telnet().stray_iacs(), 0);
  }

  ASSERT_TRUE(caller().send("Q"));
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
  EXPECT_NE(log().find("ZOLT Node 1 Barak entered ZOLT.\r\n"), std::string::npos) << log();
  EXPECT_NE(log().find("Barak exited ZOLT and returned to LORD.\r\n"), std::string::npos) << log();
  EXPECT_EQ(count(file("LORD/INFO.1"), "\r\n"), 14u);
}

TEST_P(TransportTest, HangUpAtTheMenuIsAFatalStop) {
  start_call(GetParam());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(caller().wait_for("Where would you like to go")) << screen() << door_.output();
  fs::remove(root_ / "LORD" / "INFO.1");
  caller().line().hang_up();
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
  EXPECT_TRUE(log().find("Aborted Port!") != std::string::npos ||
              log().find("Carrier Dropped, returning to BBS.") != std::string::npos)
      << log();
  EXPECT_EQ(count(log(), "exited ZOLT"), 0u) << log();
  EXPECT_EQ(count(file("LORD/INFO.1"), "\r\n"), 14u);
}

INSTANTIATE_TEST_SUITE_P(Lines, TransportTest, ::testing::ValuesIn(kKinds), testing::CaseName());

// Telnet in both directions: the door's offers open the stream, the
// caller's negotiation is answered and never reaches the menu as keys, and
// a doubled 255 is a byte, not the start of a command.
TEST_F(TransportRun, TelnetNegotiationStaysOutOfTheKeys) {
  constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
  start_call(kKinds[5]);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(caller().wait_for("Where would you like to go")) << screen() << door_.output();
  const TelnetDecoder& telnet = caller().telnet();
  EXPECT_EQ(caller().raw().substr(0, 1), "\xFF");  // negotiation before anything else
  EXPECT_TRUE(telnet.saw(TelnetDecoder::kWill, kEcho));
  EXPECT_TRUE(telnet.saw(TelnetDecoder::kWill, kSga));
  EXPECT_TRUE(telnet.saw(TelnetDecoder::kWill, kBinary));
  EXPECT_TRUE(telnet.saw(TelnetDecoder::kDo, kBinary));

  // A client's answers and its own offers; the subnegotiations carry menu
  // keys ('V' shows the stats, '1' launches an IGM) that must stay out.
  using namespace std::string_literals;
  const std::string client =
      "\xFF\xFD\x01"s                      // DO ECHO
      "\xFF\xFD\x03"                       // DO SGA
      "\xFF\xFD\x00"                       // DO BINARY
      "\xFF\xFB\x00"                       // WILL BINARY
      "\xFF\xFD\x18"                       // DO TTYPE
      "\xFF\xFB\x1F"                       // WILL NAWS
      "\xFF\xFA\x1F\x00V\x00\x31\xFF\xF0"  // NAWS 86 x 49
      "\xFF\xFA\x18\x00VT100\xFF\xF0"      // TTYPE IS VT100
      "\xFF\xF1"                           // NOP
      "\xFF\xFF"                           // a typed 255
      "I";
  ASSERT_TRUE(caller().send(client));
  ASSERT_TRUE(caller().wait_for("What would you like to do")) << screen();
  size_t menu_end = caller().data().rfind("Where would you like to go");
  EXPECT_EQ(caller().data().find("LORD Stats", menu_end), std::string::npos) << screen();
  EXPECT_TRUE(telnet.saw(TelnetDecoder::kWont, kTtype));
  EXPECT_TRUE(telnet.saw(TelnetDecoder::kDont, kNaws));
  EXPECT_FALSE(telnet.saw(TelnetDecoder::kWont, kEcho));

  ASSERT_TRUE(caller().send("R"));
  ASSERT_TRUE(caller().wait_for("Where would you like to go")) << screen();
  ASSERT_TRUE(caller().send("Q"));
  EXPECT_EQ(door_.wait_exit(), 0) << door_.output();
  EXPECT_NE(log().find("Barak exited ZOLT and returned to LORD.\r\n"), std::string::npos) << log();
  EXPECT_EQ(telnet.stray_iacs(), 0);
}

}  // namespace
}  // namespace zolt
