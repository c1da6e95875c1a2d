/*
 * Exercises the Telnet layer that with_telnet puts over a connection, using an in-memory line
 * whose far end plays the client. Each test keeps a MemoryConnection for the client's side and
 * gives with_telnet a second one built from it; the two share one line, so bytes sent or limits
 * set on the kept one reach the filter. Door bytes go in through conn_ and are checked as raw line
 * bytes, while client bytes are checked as what the door reads. The filter sends its offers on
 * opening, so the fixture takes them off the line first and later checks see only their own
 * traffic.
 */
#include "platform/line/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/connection_test_io.h"
#include "support/case_name.h"
#include "support/memory_connection.h"

namespace zolt {
namespace {

using testing::read_all;
using testing::read_text;
using testing::write_text;

// Telnet commands and options (RFC 854 and the option RFCs).
constexpr char kIac = '\xFF', kSb = '\xFA', kSe = '\xF0', kNop = '\xF1', kWill = '\xFB', kWont = '\xFC', kDo = '\xFD',
               kDont = '\xFE';
constexpr char kBinary = '\x00', kEcho = '\x01', kSga = '\x03', kTimingMark = '\x06', kTtype = '\x18', kNaws = '\x1F';

// Built from a list of characters, so an option of zero (kBinary) stays in the string; a C string
// would end there and give two bytes instead of three.
std::string cmd(char verb, char option) { return {kIac, verb, option}; }
std::string iac(char c) { return {kIac, c}; }
// A "\0" literal turned into a std::string would be empty, so the length is given.
std::string nul() { return std::string(1, '\0'); }

// The order is part of the expectation, since the tests compare all twelve bytes as one string.
const std::string kOffers = cmd(kWill, kEcho) + cmd(kWill, kSga) + cmd(kWill, kBinary) + cmd(kDo, kBinary);

class TelnetFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The filter owns the connection built here; caller_ stays with the test to feed the line and
    // look at it.
    conn_ = with_telnet(std::make_unique<MemoryConnection>(caller_));
    ASSERT_NE(conn_, nullptr);
    // Takes the offers away, so that written() starts empty for the test body.
    offers_ = caller_.take_written();
  }

  // Declared before conn_, so it is destroyed after the filter that works on the same line.
  MemoryConnection caller_;  // the client's side of the line
  std::unique_ptr<Connection> conn_;
  std::string offers_;
};

TEST_F(TelnetFilter, OffersEchoSuppressGoAheadAndBinaryOnOpen) { EXPECT_EQ(offers_, kOffers); }

// Stands outside the fixture because the line must be full before the filter is made. The refused
// "hi" reports 0 and is not kept, but the offers are: the second write carries them first, still
// reports only 2, and "hi" appears once.
TEST(TelnetFilterOpen, OffersWaitWhileTheLineTakesNothingAndGoFirst) {
  MemoryConnection caller;
  caller.set_write_limit(0);
  auto conn = with_telnet(std::make_unique<MemoryConnection>(caller));
  EXPECT_EQ(write_text(*conn, "hi"), 0u);
  caller.set_write_limit(MemoryConnection::kUnlimited);
  EXPECT_EQ(write_text(*conn, "hi"), 2u);
  EXPECT_EQ(caller.written(), kOffers + "hi");
}

// ---- Output -------------------------------------------------------------------

struct OutputCase {
  const char* name;
  std::string door_writes;
  std::string line_carries;
};

class TelnetOutput : public TelnetFilter, public ::testing::WithParamInterface<OutputCase> {};

// The count returned is in door bytes: a lone 255 returns 1 although two bytes go out.
TEST_P(TelnetOutput, DoublesIacOnly) {
  const OutputCase& c = GetParam();
  EXPECT_EQ(write_text(*conn_, c.door_writes), c.door_writes.size());
  EXPECT_EQ(caller_.written(), c.line_carries);
}

INSTANTIATE_TEST_SUITE_P(Bytes, TelnetOutput,
                         ::testing::Values(OutputCase{"plain_text", "plain \x1b[1mtext", "plain \x1b[1mtext"},
                                           OutputCase{"lone_iac", "\xFF", "\xFF\xFF"},
                                           OutputCase{"two_iacs",
                                                      "a\xFF\xFF"
                                                      "b",
                                                      "a\xFF\xFF\xFF\xFF"
                                                      "b"},
                                           OutputCase{"other_high_bytes", "\xFE\xFD\xFA", "\xFE\xFD\xFA"},
                                           OutputCase{"cr_lf_nul", "\r\n" + nul(), "\r\n" + nul()}),
                         testing::CaseName());

// A line that takes a few bytes a write: the door's byte count is what the
// caller wrote, never the escaped count, and the line carries exactly the
// escaped stream.
class TelnetShortWrites : public TelnetFilter, public ::testing::WithParamInterface<size_t> {};

// The eight bytes of text hold four 255s, so the line must carry twelve. A limit can end a line
// write inside an escaped pair: with 7, the first can stop after "a", two pairs, "b" and half of
// the third pair. The missing half has to go out before anything else, or the client would take
// the next byte for a command.
TEST_P(TelnetShortWrites, CountTheCallersBytesAndLoseNothing) {
  const std::string text =
      "a\xFF\xFF"
      "b\xFF"
      "cd\xFF";
  caller_.set_write_limit(GetParam());
  size_t taken = 0;
  // The bound on rounds makes a filter that stops taking bytes fail the test instead of hanging
  // it.
  for (int i = 0; i < 100 && taken < text.size(); ++i) {
    size_t n = write_text(*conn_, std::string_view(text).substr(taken));
    EXPECT_LE(n, text.size() - taken);
    taken += n;
  }
  EXPECT_EQ(taken, text.size());
  caller_.set_write_limit(MemoryConnection::kUnlimited);
  EXPECT_EQ(write_text(*conn_, "."), 1u);  // after the rest of a cut escape
  EXPECT_EQ(caller_.written(),
            "a\xFF\xFF\xFF\xFF"
            "b\xFF\xFF"
            "cd\xFF\xFF.");
}

INSTANTIATE_TEST_SUITE_P(Limits, TelnetShortWrites, ::testing::Values(1, 2, 3, 5, 7), testing::CaseName());

TEST_F(TelnetFilter, AFullLineTakesNothing) {
  caller_.set_write_limit(0);
  EXPECT_EQ(write_text(*conn_, "\xFFx"), 0u);
  caller_.set_write_limit(MemoryConnection::kUnlimited);
  EXPECT_EQ(write_text(*conn_, "y"), 1u);
  EXPECT_EQ(caller_.written(), "y");  // nothing of the refused write was kept
}

// A thousand door bytes become two thousand on the line in a single call, so escaping must not
// split the output at each 255. The earlier call count is subtracted because the offers were
// written too.
TEST_F(TelnetFilter, ManyIacBytesGoOutInOneWrite) {
  std::string text(1000, '\xFF');
  int before = caller_.write_calls();
  EXPECT_EQ(write_text(*conn_, text), text.size());
  EXPECT_EQ(caller_.write_calls() - before, 1);
  EXPECT_EQ(caller_.written(), std::string(2000, '\xFF'));
}

// ---- Input --------------------------------------------------------------------

struct InputCase {
  const char* name;
  std::vector<std::string> reads;  // what the client sends, one read each
  std::string door_gets;
};

class TelnetInput : public TelnetFilter, public ::testing::WithParamInterface<InputCase> {};

TEST_P(TelnetInput, KeepsOnlyTheCallersData) {
  std::string got;
  for (const std::string& part : GetParam().reads) {
    caller_.send_from_caller(part);
    got += read_all(*conn_);
    // The line must be emptied even when a part yields no data, such as the lone WILL in the split
    // negotiation.
    EXPECT_EQ(caller_.unread(), 0u);
  }
  EXPECT_EQ(got, GetParam().door_gets);
}

// Cuts every stream at every byte, so a command, a subnegotiation or a CR has to be remembered
// from one read to the next.
TEST_P(TelnetInput, KeepsOnlyTheCallersDataAByteAtATime) {
  std::string got;
  for (const std::string& part : GetParam().reads) {
    for (char c : part) {
      caller_.send_from_caller(std::string(1, c));
      got += read_all(*conn_);
    }
  }
  EXPECT_EQ(got, GetParam().door_gets);
}

// The door takes one byte at a time while the line may hold many, so data that does not fit must
// come out in later reads, in order.
TEST_P(TelnetInput, KeepsOnlyTheCallersDataThroughAOneByteBuffer) {
  std::string got;
  for (const std::string& part : GetParam().reads) {
    caller_.send_from_caller(part);
    got += read_all(*conn_, 1);
  }
  EXPECT_EQ(got, GetParam().door_gets);
}

// A CR swallows one LF or NUL directly after it, even when a command or a read boundary lies
// between. In "\rx\r\r\n" only the last CR is followed by LF, so just that LF goes. Inside a
// subnegotiation a doubled 255 is data and does not end it.
INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetInput,
    ::testing::Values(InputCase{"plain", {"hello"}, "hello"}, InputCase{"nop", {"ab" + iac(kNop) + "cd"}, "abcd"},
                      InputCase{"escaped 255",
                                {"a" + iac(kIac) + "b"},
                                "a\xFF"
                                "b"},
                      InputCase{"escaped 255 split",
                                {"a" + std::string(1, kIac), iac(kIac).substr(1) + "b"},
                                "a\xFF"
                                "b"},
                      InputCase{"negotiation split over three reads",
                                {"x" + std::string(1, kIac), std::string(1, kWill), std::string(1, kSga) + "y"},
                                "xy"},
                      InputCase{"answers to the offers",
                                {cmd(kDo, kEcho) + cmd(kDo, kSga) + "k" + cmd(kWill, kBinary) + cmd(kDo, kBinary)},
                                "k"},
                      InputCase{"subnegotiation", {"a" + iac(kSb) + kTtype + nul() + "xterm" + iac(kSe) + "b"}, "ab"},
                      InputCase{"subnegotiation split",
                                {"a" + iac(kSb) + kNaws, nul() + "\x50", nul() + "\x18" + std::string(1, kIac),
                                 std::string(1, kSe) + "b"},
                                "ab"},
                      InputCase{"subnegotiation holding 255 and CR LF",
                                {iac(kSb) + kNaws + nul() + iac(kIac) + "\r\n" + iac(kSe) + "ok"},
                                "ok"},
                      InputCase{"CR NUL", {"a\r" + nul() + "b"}, "a\rb"}, InputCase{"CR LF", {"a\r\nb"}, "a\rb"},
                      InputCase{"CR, then NUL in the next read", {"a\r", nul() + "b"}, "a\rb"},
                      InputCase{"CR, a command, then LF", {"\r" + iac(kNop), "\n"}, "\r"},
                      InputCase{"CR before other bytes", {"\rx\r\r\n"}, "\rx\r\r"},
                      InputCase{"LF and NUL alone stay", {"a\nb" + nul() + "c"}, "a\nb" + nul() + "c"},
                      InputCase{"commands only", {iac(kNop) + iac(kNop) + cmd(kWont, kEcho)}, ""}),
    testing::CaseName());

// ---- Negotiation --------------------------------------------------------------

struct NegotiationCase {
  const char* name;
  std::string client_sends;
  std::string door_answers;
};

class TelnetNegotiation : public TelnetFilter, public ::testing::WithParamInterface<NegotiationCase> {};

// Commands are handled while the door reads, so the read comes first; it yields no data, and the
// answers are then on the line.
TEST_P(TelnetNegotiation, AnswersOnce) {
  caller_.send_from_caller(GetParam().client_sends);
  EXPECT_EQ(read_all(*conn_), "");
  EXPECT_EQ(caller_.take_written(), GetParam().door_answers);
}

// A reply to one of our own offers gets no answer, since answering replies could go on without
// end. DONT echo is therefore met with silence when it refuses the offer, but with WONT once DO
// has switched echo on. Requests the filter did not start are answered: suppress-go-ahead is
// accepted, the others here are refused.
INSTANTIATE_TEST_SUITE_P(
    Options, TelnetNegotiation,
    ::testing::Values(NegotiationCase{"accepting our echo", cmd(kDo, kEcho), ""},
                      NegotiationCase{"accepting our binary", cmd(kDo, kBinary) + cmd(kWill, kBinary), ""},
                      NegotiationCase{"refusing our echo", cmd(kDont, kEcho), ""},
                      NegotiationCase{"refusing binary input", cmd(kWont, kBinary), ""},
                      NegotiationCase{"offering suppress-go-ahead", cmd(kWill, kSga), cmd(kDo, kSga)},
                      NegotiationCase{"offering to echo", cmd(kWill, kEcho), cmd(kDont, kEcho)},
                      NegotiationCase{"offering window size", cmd(kWill, kNaws), cmd(kDont, kNaws)},
                      NegotiationCase{"offering terminal type", cmd(kWill, kTtype), cmd(kDont, kTtype)},
                      NegotiationCase{"asking for window size", cmd(kDo, kNaws), cmd(kWont, kNaws)},
                      NegotiationCase{"asking for a timing mark", cmd(kDo, kTimingMark), cmd(kWont, kTimingMark)},
                      NegotiationCase{"echo on, then off", cmd(kDo, kEcho) + cmd(kDont, kEcho), cmd(kWont, kEcho)}),
    testing::CaseName());

// A full line does not stop input: "q" arrives while the refusal waits. The next write sends the
// refusal first and counts only its own byte.
TEST_F(TelnetFilter, AnAnswerTheLineCouldNotTakeGoesBeforeTheNextData) {
  caller_.set_write_limit(0);
  caller_.send_from_caller(cmd(kDo, kNaws) + "q");
  EXPECT_EQ(read_all(*conn_), "q");
  caller_.set_write_limit(MemoryConnection::kUnlimited);
  EXPECT_EQ(write_text(*conn_, "x"), 1u);
  EXPECT_EQ(caller_.written(), cmd(kWont, kNaws) + "x");
}

// The 200 rounds put 1000 bytes on the line, of which 600 are data. One read_some must return them
// all from one read of the line, not stop at each command.
TEST_F(TelnetFilter, ALongInputIsOneReadOfTheLine) {
  std::string input;
  for (int i = 0; i < 200; ++i) input += "ab" + iac(kNop) + "c";
  caller_.send_from_caller(input);
  int before = caller_.read_calls();
  std::array<uint8_t, 4096> buf;
  EXPECT_EQ(conn_->read_some(buf), 600u);
  EXPECT_EQ(caller_.read_calls() - before, 1);
}

// ---- The line underneath ------------------------------------------------------

TEST_F(TelnetFilter, HangUpShowsThrough) {
  caller_.send_from_caller("z");
  EXPECT_EQ(read_text(*conn_), "z");
  EXPECT_FALSE(conn_->hung_up());
  caller_.hang_up();
  EXPECT_EQ(read_text(*conn_), "");
  EXPECT_TRUE(conn_->hung_up());
  EXPECT_FALSE(conn_->carrier());
  // After the hang-up a write takes nothing.
  EXPECT_EQ(write_text(*conn_, "lost"), 0u);
}

TEST(TelnetFilterLine, SerialSettingsShowThrough) {
  MemoryConnection caller;
  caller.set_line(LineSettings{2400, 'E', 7, 1});
  auto conn = with_telnet(std::make_unique<MemoryConnection>(caller));
  EXPECT_TRUE(conn->is_serial_line());
  EXPECT_TRUE(conn->set_line_settings(LineSettings{9600, 'N', 8, 1}));
  // Read from the caller's side, which shows that the new settings reached the line underneath.
  EXPECT_EQ(caller.line_settings(), (LineSettings{9600, 'N', 8, 1}));
  // The two values differ, so swapping DTR and RTS on the way down would fail the checks.
  conn->set_modem(false, true);
  EXPECT_FALSE(caller.dtr());
  EXPECT_TRUE(caller.rts());
}

}  // namespace
}  // namespace zolt
