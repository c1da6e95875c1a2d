/*
 * Puts code page 437 bytes and UTF-8 through the connection that with_utf8 wraps around an
 * in-memory line, and compares what comes out at the other end. Output cases write to conn_ and
 * look at what caller_ recorded; input cases send from caller_ and read from conn_. Both
 * directions carry state from call to call, the tail of a glyph cut short going out and an
 * unfinished sequence coming in, so many cases split the same bytes at different places.
 */
#include "platform/line/utf8_filter.h"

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

// The filter owns a second MemoryConnection made from caller_, and the two share one line: what
// conn_ writes shows in caller_.written(), and limits set on caller_ bind conn_. Members are
// destroyed in reverse order, so conn_ goes before caller_.
class Utf8Filter : public ::testing::Test {
 protected:
  void SetUp() override { conn_ = with_utf8(std::make_unique<MemoryConnection>(caller_)); }

  MemoryConnection caller_;  // the terminal's side of the line
  std::unique_ptr<Connection> conn_;
};

// ---- Output -------------------------------------------------------------------

struct OutputCase {
  const char* name;
  std::string cp437;
  std::string utf8;
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class Utf8Output : public Utf8Filter, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(Utf8Output, SendsEachGlyphAsUtf8) {
  // The count is in code page 437 bytes, not in bytes sent: the six bytes of the single box return
  // 6 while 18 go down the line.
  EXPECT_EQ(write_text(*conn_, GetParam().cp437), GetParam().cp437.size());
  EXPECT_EQ(caller_.written(), GetParam().utf8);
}

// Bytes below 0x20 and 0x7F go out unchanged, not as their glyphs, or ESC sequences and line ends
// would break. Input is not the mirror of this: there a typed ☺ becomes 0x01.
INSTANTIATE_TEST_SUITE_P(Glyphs, Utf8Output,
                         ::testing::Values(OutputCase{"ASCII", "Hello, world", "Hello, world"},
                                           OutputCase{"single box", "\xDA\xC4\xBF\xB3\xC0\xD9", "┌─┐│└┘"},
                                           OutputCase{"double box", "\xC9\xCD\xBB\xBA\xC8\xBC", "╔═╗║╚╝"},
                                           OutputCase{"shades and blocks", "\xB0\xB1\xB2\xDB\xDC\xDF", "░▒▓█▄▀"},
                                           OutputCase{"letters and signs", "\x82\xE1\x9C\xF8\xAB", "éß£°½"},
                                           OutputCase{"0xFF", "\xFF", "\u00A0"},
                                           OutputCase{"ANSI sequence", "\x1B[1;31m\xDB\x1B[0m", "\x1B[1;31m█\x1B[0m"},
                                           OutputCase{"control bytes as they are", "\r\n\x07\x08\x0C\x10\x01\x7F",
                                                      "\r\n\x07\x08\x0C\x10\x01\x7F"}),
                         testing::CaseName());

// A line that takes a few bytes a write cuts a three-byte form; the glyph
// still counts as sent and its rest goes out first next time.
class Utf8ShortWrites : public Utf8Filter, public ::testing::WithParamInterface<size_t> {};

TEST_P(Utf8ShortWrites, CountTheDoorsBytesAndLoseNothing) {
  // The literal is split because a hex escape takes every hex digit after it: "\xC4A" would be one
  // oversized escape, not 0xC4 and 'A'.
  const std::string text =
      "\xC4"
      "A\xDA\xBF"
      "b";
  caller_.set_write_limit(GetParam());
  size_t taken = 0;
  // A call may take nothing while an earlier glyph's tail goes out, so zero is no failure here;
  // the bound of 100 ends the loop if the filter never gets on.
  for (int i = 0; i < 100 && taken < text.size(); ++i)
    taken += write_text(*conn_, std::string_view(text).substr(taken));
  EXPECT_EQ(taken, text.size());
  caller_.set_write_limit(MemoryConnection::kUnlimited);
  // Whatever is still held must leave ahead of the '.', which is why it has to come last in the
  // output.
  EXPECT_EQ(write_text(*conn_, "."), 1u);
  EXPECT_EQ(caller_.written(), "─A┌┐b.");
}

// The text is 11 bytes as UTF-8. Limits 1 and 2 cut the first glyph, 4 ends exactly after "─A",
// and 5 cuts the next glyph after its first byte.
INSTANTIATE_TEST_SUITE_P(Limits, Utf8ShortWrites, ::testing::Values(1, 2, 4, 5), testing::CaseName());

TEST_F(Utf8Filter, AFullLineTakesNothing) {
  caller_.set_write_limit(0);
  // With no byte of it sent, the glyph is not counted and must not be kept either: the caller
  // would offer it again, and here it would show up before the 'y'.
  EXPECT_EQ(write_text(*conn_, "\xC4"), 0u);
  caller_.set_write_limit(MemoryConnection::kUnlimited);
  EXPECT_EQ(write_text(*conn_, "y"), 1u);
  EXPECT_EQ(caller_.written(), "y");
}

TEST_F(Utf8Filter, AScreenOfBoxesIsOneWrite) {
  std::string text(1000, '\xC4');
  int before = caller_.write_calls();
  EXPECT_EQ(write_text(*conn_, text), text.size());
  // One call for all 3000 bytes, three for each glyph, shows that the filter gathers its output
  // instead of writing glyph by glyph.
  EXPECT_EQ(caller_.write_calls() - before, 1);
  EXPECT_EQ(caller_.written().size(), 3000u);
}

// ---- Input --------------------------------------------------------------------

struct InputCase {
  const char* name;
  std::vector<std::string> reads;  // what the terminal sends, one read each
  std::string cp437;
};

class Utf8Input : public Utf8Filter, public ::testing::WithParamInterface<InputCase> {};

TEST_P(Utf8Input, BecomesCodePage437) {
  std::string got;
  for (const std::string& part : GetParam().reads) {
    caller_.send_from_caller(part);
    got += read_all(*conn_);
  }
  EXPECT_EQ(got, GetParam().cp437);
}

// Reads inside a sequence give nothing and the decoder keeps its place: for "─", 0xE2 and 0x94
// each read as empty, and 0x80 then yields 0xC4.
TEST_P(Utf8Input, BecomesCodePage437AByteAtATime) {
  std::string got;
  for (const std::string& part : GetParam().reads) {
    for (char c : part) {
      caller_.send_from_caller(std::string(1, c));
      got += read_all(*conn_);
    }
  }
  EXPECT_EQ(got, GetParam().cp437);
}

TEST_P(Utf8Input, BecomesCodePage437ThroughAOneByteBuffer) {
  std::string got;
  for (const std::string& part : GetParam().reads) {
    caller_.send_from_caller(part);
    got += read_all(*conn_, 1);
  }
  EXPECT_EQ(got, GetParam().cp437);
}

// A whole valid character without a code page 437 form gives one '?', whatever its length, and so
// does a valid beginning that is broken off. Bytes that cannot begin or continue a sequence give
// one each: in E0 80 AF, 80 may not follow E0, so all three fail separately.
INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Input,
                         ::testing::Values(InputCase{"ASCII and controls", {"abc\r\x1B[A\x7F"}, "abc\r\x1B[A\x7F"},
                                           InputCase{"box characters", {"─│┌"}, "\xC4\xB3\xDA"},
                                           InputCase{"two-byte letters", {"éÇ£"}, "\x82\x80\x9C"},
                                           InputCase{"no-break space", {"\u00A0"}, "\xFF"},
                                           InputCase{"glyph of a control byte", {"☺"}, "\x01"},
                                           InputCase{"split after the first byte", {"\xE2", "\x94\x80"}, "\xC4"},
                                           InputCase{"split before the last byte", {"x\xE2\x94", "\x80y"}, "x\xC4y"},
                                           InputCase{"no code page 437 form", {"€"}, "?"},
                                           InputCase{"four bytes", {"\xF0\x9F", "\x98\x80"}, "?"},
                                           InputCase{"broken by ASCII",
                                                     {"\xC3"
                                                      "A"},
                                                     "?A"},
                                           InputCase{"broken by a new sequence",
                                                     {"\xE2\x94"
                                                      "é"},
                                                     "?\x82"},
                                           InputCase{"stray continuation",
                                                     {"\x80"
                                                      "a"},
                                                     "?a"},
                                           InputCase{"overlong", {"\xC0\xAF"}, "??"},
                                           InputCase{"overlong three bytes", {"\xE0\x80\xAF"}, "???"},
                                           InputCase{"surrogate", {"\xED\xA0\x80"}, "???"},
                                           InputCase{"past U+10FFFF", {"\xF4\x90\x80\x80"}, "????"},
                                           InputCase{"never a UTF-8 byte", {"\xFE\xFF"}, "??"}),
                         testing::CaseName());

TEST_F(Utf8Filter, ACharacterThatDoesNotFitWaitsForTheNextRead) {
  caller_.send_from_caller("\xC3");
  // 0xC3 may still become a character, so it gives no '?' yet.
  EXPECT_EQ(read_text(*conn_, 1), "");
  caller_.send_from_caller("A");  // ends the sequence with '?' and is itself a character
  // One incoming byte has produced two characters for a buffer of one, so the 'A' must be held
  // over, and given out just once.
  EXPECT_EQ(read_text(*conn_, 1), "?");
  EXPECT_EQ(read_text(*conn_, 1), "A");
  EXPECT_EQ(read_text(*conn_, 1), "");
}

// ---- The line underneath ------------------------------------------------------

TEST_F(Utf8Filter, HangUpShowsThrough) {
  caller_.hang_up();
  EXPECT_EQ(read_text(*conn_), "");
  EXPECT_TRUE(conn_->hung_up());
  EXPECT_FALSE(conn_->carrier());
  EXPECT_EQ(write_text(*conn_, "lost"), 0u);
}

}  // namespace
}  // namespace zolt
