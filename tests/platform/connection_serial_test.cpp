/*
 * Drives a serial connection from both sides: most tests open the slave of a pty by path, then
 * write, read or close the master and compare the slave's terminal settings. Because a pty holds
 * only some framings, the others are tested by a round trip through a bare termios record, with no
 * device at all. The last group opens paths that cannot be serial lines and checks the error text.
 * In the pty tests the line must be opened before the master writes, since opening is what turns
 * off the terminal's own handling of the bytes.
 */
#include "platform/line/connection_serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/connection_test_io.h"
#include "platform/line/connection.h"
#include "support/case_name.h"

namespace zolt {
namespace {

using testing::read_fd;
using testing::read_until;
using testing::wait_for_hang_up;
using testing::write_fd;
using testing::write_text;

// A pty plays the serial line: the door opens the slave by its path, the
// test is the far end on the master.
class PtyLine : public ::testing::Test {
 protected:
  // The slave can be opened only after grantpt and unlockpt, so the order is fixed. O_NOCTTY keeps
  // the pty from becoming the test's controlling terminal. ptsname returns a buffer it may reuse,
  // so the path is copied into a string.
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    path_ = ptsname(master_);
    // Hold the slave open so the line outlives the connection, and so its
    // settings can be compared afterwards.
    keeper_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(keeper_, 0);
  }
  // The connection goes first, while both ends are still open and its settings can still be put
  // back on a live line. The checks against -1 let this run after a SetUp that stopped halfway, or
  // after a test closed the master itself.
  void TearDown() override {
    conn_.reset();
    if (keeper_ >= 0) close(keeper_);
    if (master_ >= 0) close(master_);
  }
  // `options` is appended to the path as it stands, so it must bring its own comma, as in
  // ",nodcd".
  void open_line(const std::string& options = "") {
    std::string error;
    conn_ = open_connection(path_ + options, error);
    ASSERT_NE(conn_, nullptr) << error;
  }
  // Settings belong to the terminal and not to a descriptor, so reading them through the keeper
  // shows what the connection did through its own.
  termios slave_settings() const {
    termios t{};
    tcgetattr(keeper_, &t);
    return t;
  }

  int master_ = -1;
  int keeper_ = -1;
  std::string path_;
  std::unique_ptr<Connection> conn_;
};

TEST_F(PtyLine, IsASerialLineWithCarrier) {
  open_line();
  EXPECT_TRUE(conn_->is_serial_line());
  EXPECT_TRUE(conn_->line_settings().has_value());
  EXPECT_TRUE(conn_->carrier());  // a pty has no DCD to watch
}

TEST_F(PtyLine, CarriesBytesRawBothWays) {
  open_line();
  // CR, Ctrl-C, Ctrl-S, Ctrl-Q, DEL and Ctrl-D reach the door untouched:
  // no CR translation, no signal keys, no flow control, no line editing.
  const std::string in = "a\rb\x03\x13\x11\x7F\x04z";
  ASSERT_TRUE(write_fd(master_, in));
  EXPECT_EQ(read_until(*conn_, in.size()), in);
  EXPECT_EQ(testing::read_text(*conn_), "");  // nothing more now, no wait
  // No output processing: LF stays LF.
  EXPECT_EQ(write_text(*conn_, "x\ny\r\n"), 5u);
  // With the usual LF to CR LF translation still on, the first five bytes would be "x\r\ny\r" and
  // the comparison would fail.
  EXPECT_EQ(read_fd(master_, 5), "x\ny\r\n");
  EXPECT_FALSE(conn_->hung_up());
}

TEST_F(PtyLine, KeepsTheRateAndFramingItFinds) {
  // The settings are changed through the keeper before the line is opened, so an open that forced
  // its own rate or stop bits would show. CSTOPB means two stop bits, hence the final 2 in the
  // expected value.
  termios t = slave_settings();
  cfsetispeed(&t, B2400);
  cfsetospeed(&t, B2400);
  t.c_cflag |= CSTOPB;
  ASSERT_EQ(tcsetattr(keeper_, TCSANOW, &t), 0);
  open_line();
  EXPECT_EQ(conn_->line_settings(), (LineSettings{2400, 'N', 8, 2}));
}

TEST_F(PtyLine, PutsTheTerminalSettingsBackAtTheEnd) {
  termios before = slave_settings();
  // The line must start in line-editing mode; otherwise a connection that changed nothing would
  // pass the comparison below.
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  open_line();
  EXPECT_EQ(slave_settings().c_lflag & (ICANON | ECHO | ISIG), 0u);
  conn_.reset();
  termios after = slave_settings();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(PtyLine, TheFarEndClosingIsAHangUp) {
  open_line();
  close(master_);
  // Marks the master as closed, so TearDown does not close the same descriptor number twice.
  master_ = -1;
  EXPECT_TRUE(wait_for_hang_up(*conn_));
  EXPECT_EQ(testing::read_text(*conn_), "");
  EXPECT_FALSE(conn_->carrier());
  EXPECT_EQ(write_text(*conn_, "gone"), 0u);
}

TEST_F(PtyLine, AFullLineTakesPartOfAWriteWithoutBlocking) {
  open_line();
  std::vector<uint8_t> block(4096, 'x');
  // Starts at 1 only to enter the loop, which ends at the first write that takes nothing. If the
  // line never fills, 4096 writes of 4096 bytes (16 MiB) end it with `last` above zero and the
  // test fails instead of running on.
  size_t last = 1;
  for (int i = 0; i < 4096 && last > 0; ++i) last = conn_->write_some(block);
  EXPECT_EQ(last, 0u);  // the far end reads nothing: the line filled up
  EXPECT_FALSE(conn_->hung_up());
}

TEST_F(PtyLine, NoDcdOptionIsAccepted) {
  open_line(",nodcd");
  EXPECT_TRUE(conn_->carrier());
}

// ---- Rate and framing ---------------------------------------------------------

// A rate and framing, named like "2400_8N1".
struct FramingCase {
  // The name puts data bits before parity, while LineSettings takes parity first: "2400_7E1" is
  // {2400, 'E', 7, 1}.
  const char* name;
  LineSettings line;
};

// A pty keeps any rate and stop bits, but always 8 data bits, no parity.
class PtyLineSettings : public PtyLine, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(PtyLineSettings, AreSetAndReadBack) {
  const LineSettings& want = GetParam().line;
  // Not every platform defines a termios constant for the higher rates, so a missing one skips the
  // case and does not fail it.
  if (!serial_rate_supported(want.rate)) GTEST_SKIP() << "no termios rate " << want.rate;
  open_line();
  EXPECT_TRUE(conn_->set_line_settings(want));
  EXPECT_EQ(conn_->line_settings(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PtyLineSettings,
    ::testing::Values(FramingCase{"300_8N1", {300, 'N', 8, 1}}, FramingCase{"2400_8N2", {2400, 'N', 8, 2}},
                      FramingCase{"9600_8N1", {9600, 'N', 8, 1}}, FramingCase{"19200_8N2", {19200, 'N', 8, 2}},
                      FramingCase{"38400_8N1", {38400, 'N', 8, 1}}, FramingCase{"57600_8N1", {57600, 'N', 8, 1}},
                      FramingCase{"115200_8N1", {115200, 'N', 8, 1}}, FramingCase{"230400_8N1", {230400, 'N', 8, 1}},
                      FramingCase{"460800_8N1", {460800, 'N', 8, 1}}, FramingCase{"921600_8N2", {921600, 'N', 8, 2}}),
    testing::CaseName());

// False here means that the full request did not stick, not that nothing changed. A new Linux pty
// starts at 38400, yet 9600 is read back: the rate was taken while 7E1 stayed 8N1. The refusals in
// PtyLineBadSettings differ, as they leave the rate alone too.
TEST_F(PtyLine, FramingTheLineDoesNotTakeIsReportedAsNotSet) {
  open_line();
  EXPECT_FALSE(conn_->set_line_settings(LineSettings{9600, 'E', 7, 1}));
  EXPECT_EQ(conn_->line_settings(), (LineSettings{9600, 'N', 8, 1}));
}

class PtyLineBadSettings : public PtyLine, public ::testing::WithParamInterface<FramingCase> {};

// A known 9600 8N1 is set first, so any field that a refused request changed would show in the
// final comparison.
TEST_P(PtyLineBadSettings, AreRefusedAndChangeNothing) {
  open_line();
  ASSERT_TRUE(conn_->set_line_settings(LineSettings{9600, 'N', 8, 1}));
  EXPECT_FALSE(conn_->set_line_settings(GetParam().line));
  EXPECT_EQ(conn_->line_settings(), (LineSettings{9600, 'N', 8, 1}));
}

// Each case spoils one field of an otherwise good setting. 4 and 9 lie just outside the 5 to 8
// data bits, and 0 and 3 just outside the 1 or 2 stop bits.
INSTANTIATE_TEST_SUITE_P(
    Lines, PtyLineBadSettings,
    ::testing::Values(FramingCase{"12345_8N1", {12345, 'N', 8, 1}}, FramingCase{"0_8N1", {0, 'N', 8, 1}},
                      FramingCase{"2400_8X1", {2400, 'X', 8, 1}}, FramingCase{"2400_9N1", {2400, 'N', 9, 1}},
                      FramingCase{"2400_4N1", {2400, 'N', 4, 1}}, FramingCase{"2400_8N0", {2400, 'N', 8, 0}},
                      FramingCase{"2400_8N3", {2400, 'N', 8, 3}}),
    testing::CaseName());

// Framing a real serial line takes, through the termios record itself.
class TermiosFraming : public ::testing::TestWithParam<FramingCase> {};

// Starting with the framing bits set proves that old ones are cleared and not just added to. For
// 2400_7E1, CS8 must become CS7, and CSTOPB and PARODD must go while PARENB stays; a leftover
// PARODD would read back as 'O'.
TEST_P(TermiosFraming, GoesInAndComesBackOut) {
  termios t{};
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  t.c_cflag = CS8 | CREAD | CLOCAL | CSTOPB | PARENB | PARODD;  // every framing bit set to something
  ASSERT_TRUE(settings_into_termios(GetParam().line, t));
  EXPECT_EQ(settings_from_termios(t), GetParam().line);
  EXPECT_NE(t.c_cflag & CREAD, 0u);  // the bits that are not framing stay
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TermiosFraming,
    ::testing::Values(FramingCase{"2400_7E1", {2400, 'E', 7, 1}}, FramingCase{"9600_7O2", {9600, 'O', 7, 2}},
                      FramingCase{"1200_5N1", {1200, 'N', 5, 1}}, FramingCase{"57600_6E2", {57600, 'E', 6, 2}},
                      FramingCase{"115200_8N1", {115200, 'N', 8, 1}}, FramingCase{"300_8O1", {300, 'O', 8, 1}}),
    testing::CaseName());

// The record starts as 1200 7E1, unlike the bad settings in rate, parity and data bits. A
// conversion that stored the good 9600 before noticing the parity 'M' would therefore be caught.
TEST(TermiosFramingRefused, LeavesTheRecordAlone) {
  termios t{};
  cfsetospeed(&t, B1200);
  t.c_cflag |= CS7 | PARENB;
  const LineSettings before = settings_from_termios(t);
  for (const LineSettings& bad : {LineSettings{12345, 'N', 8, 1}, LineSettings{9600, 'M', 8, 1},
                                  LineSettings{9600, 'N', 9, 1}, LineSettings{9600, 'N', 8, 3}}) {
    EXPECT_FALSE(settings_into_termios(bad, t));
    EXPECT_EQ(settings_from_termios(t), before);
  }
}

// B0 asks a modem line to drop, so it must not read back as a usable rate.
TEST(TermiosFramingRefused, TheHangUpSpeedIsNoRate) {
  termios t{};
  cfsetospeed(&t, B0);
  EXPECT_EQ(settings_from_termios(t).rate, 0);
}

// ---- Devices that are not serial lines ---------------------------------------

struct BadDevice {
  const char* name;
  const char* reason;
};

class SerialDeviceRejects : public ::testing::TestWithParam<BadDevice> {};

TEST_P(SerialDeviceRejects, WithAnErrorNamingTheLine) {
  std::string error;
  EXPECT_EQ(open_connection(GetParam().name, error), nullptr);
  EXPECT_TRUE(error.starts_with(GetParam().name)) << error;
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// The error carries the name as given and also the bare path. For "/dev/null,nodcd" it must start
// with that whole text and still contain "/dev/null is not a terminal", which the prefix cannot
// supply because a comma follows the path there.
INSTANTIATE_TEST_SUITE_P(Paths, SerialDeviceRejects,
                         ::testing::Values(BadDevice{"/nonexistent/ttyS9",
                                                     "/nonexistent/ttyS9: cannot open: No such file or directory"},
                                           BadDevice{"/dev/null", "/dev/null is not a terminal"},
                                           BadDevice{"/dev/null,nodcd", "/dev/null is not a terminal"}),
                         testing::CaseName());

}  // namespace
}  // namespace zolt
