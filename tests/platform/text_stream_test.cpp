/*
 * Plays scripted writes, cursor moves and clears on a TextScreen while a TextStream listens
 * through the screen's callbacks, then compares the text handed out with the lines expected. Small
 * helpers build the steps of each case; stream_of runs them in order and joins what every hand-out
 * returns into one string. Each case runs twice, once with a callback per glyph and once with a
 * callback per run of glyphs, and both must give the same text.
 */
#include "platform/console/text_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"

namespace zolt {
namespace {

// A step writes bytes to the screen (ESC [ row ; col H moves the cursor,
// ESC [ 2 J clears), or hands the stream out.
struct Step {
  enum Kind { Write, Glyphs, Move, Clear, HandOut, HandOutPartial } kind;
  std::string bytes;
  // Read by Move alone. Both are 1-based, so move(25, 1) is the first column of the bottom row.
  int row = 0, col = 0;
};

struct StreamCase {
  const char* name;
  std::vector<Step> steps;
  // Lines end in a bare LF and blanks before it are dropped: "two  \r\n" gives "two\n". Blanks
  // inside a line stay, even when they come just before a partial hand-out, as in "Name? Bob".
  std::string expected;  // everything handed out, in order
};

class TextStreamTest : public ::testing::TestWithParam<StreamCase> {};

// The same steps with the screen telling the stream of each glyph, or of
// each run of glyphs on a row at once.
std::string stream_of(const StreamCase& c, bool runs);

TEST_P(TextStreamTest, HandsOutEachLineOnce) { EXPECT_EQ(stream_of(GetParam(), false), GetParam().expected); }

// A case that fails here but passes above points at before_glyphs, or at how it mixes with
// before_byte.
TEST_P(TextStreamTest, RunsOfGlyphsHandOutTheSame) { EXPECT_EQ(stream_of(GetParam(), true), GetParam().expected); }

std::string stream_of(const StreamCase& c, bool runs) {
  TextScreen screen;
  TextStream stream;
  // The callbacks capture screen and stream by reference, which holds because both are locals that
  // live until the function returns.
  screen.on_write = [&](uint8_t b) { stream.before_byte(screen, b); };
  // on_write stays set as well, since Write steps go in through write_byte, control bytes
  // included.
  if (runs) screen.on_write_glyphs = [&](const uint8_t* g, size_t n) { stream.before_glyphs(screen, g, n); };
  // ClearHandsOutWhatWasThere has no hand-out step before its clear, yet expects "before", so the
  // stream has to pick the text up through this callback.
  screen.on_clear = [&] { stream.before_clear(screen); };
  std::string out;
  for (const Step& s : c.steps) {
    switch (s.kind) {
      case Step::Write:
        for (char b : s.bytes) screen.write_byte(static_cast<uint8_t>(b));
        break;
      case Step::Glyphs:  // the output path's runs of ordinary bytes
        // write_glyphs may take fewer bytes than it is offered, so the rest is offered again: 75
        // glyphs after the 10 of "Where to? " cannot fit on one row of 80. The loop ends only if
        // the calls keep taking bytes.
        for (size_t at = 0; at < s.bytes.size();)
          at += screen.write_glyphs(reinterpret_cast<const uint8_t*>(s.bytes.data()) + at, s.bytes.size() - at);
        break;
      case Step::Move:
        // The screen takes the column first, while Step and move() put the row first.
        screen.set_cursor_abs(s.col, s.row);
        break;
      case Step::Clear:
        screen.clear_window();
        break;
      case Step::HandOut:
        out += stream.hand_out(screen, false);
        break;
      case Step::HandOutPartial:
        // In the <MORE> case this gets the prompt out before blanks are written over it.
        out += stream.hand_out(screen, true);
        break;
    }
  }
  // Collects what is still held, so a case need not end with a hand-out step. It is partial so
  // that text left after the last line feed also shows in the comparison.
  out += stream.hand_out(screen, true);
  return out;
}

Step write(std::string bytes) { return {Step::Write, std::move(bytes)}; }
Step glyphs(std::string bytes) { return {Step::Glyphs, std::move(bytes)}; }
Step move(int row, int col) { return {Step::Move, "", row, col}; }
Step clear() { return {Step::Clear, ""}; }
Step hand_out() { return {Step::HandOut, ""}; }
Step partial() { return {Step::HandOutPartial, ""}; }

// Drawing the same glyphs over text already handed out adds nothing: "Field", then "Field!" from
// column 1, gives one line. Different glyphs start a new line, as "Other" over "Name: " does.
// GlyphsAtTheEdgesOfAscii fills its row exactly, 6 + 2 + 71 + 1 = 80 glyphs, and the line feed
// that follows must still end just one line. Some literals are split after a hex escape because a
// following letter such as 'a' would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextStreamTest,
    ::testing::Values(
        StreamCase{"LinesAndBlankLines", {write("one\r\n\r\ntwo  \r\n")}, "one\n\ntwo\n"},
        StreamCase{"BareLineFeedEndsALine", {write("a\nb\n")}, "a\nb\n"},
        StreamCase{"Cp437AsUtf8", {write("\xC4\xB3\x01\r\n")}, "\u2500\u2502\u263A\n"},
        // The glyphs next to ASCII's ends, at both ends of a row and after
        // a part already handed out.
        StreamCase{"GlyphsAtTheEdgesOfAscii",
                   {write("\x1F ~} \x7F"), partial(), write("\x20!" + std::string(71, 'w') + "\x80\r\n")},
                   "\u25BC ~} \u2302 !" + std::string(71, 'w') + "\u00C7\n"},
        StreamCase{"GlyphsAboveAscii",
                   {write("\x7F"
                          "abc\x80z\r\n")},
                   "\u2302"
                   "abc\u00C7z\n"},
        StreamCase{"PromptThenItsAnswerOnce",
                   {write("Name? "), partial(), write("Bob"), partial(), write("\r\n")},
                   "Name? Bob\n"},
        StreamCase{"WholeLinesOnlyWithoutPartial",
                   {write("done\r\nhalf"), hand_out(), write(" more\r\n")},
                   "done\nhalf more\n"},
        StreamCase{"FieldDrawnAgainWithTheSameText",
                   {write("C:\\LORD"), partial(), move(1, 1), write("C:\\LORD      "), write("\r\n")},
                   "C:\\LORD\n"},
        StreamCase{"ErasedPromptAndTheRowUsedAgain",
                   {write("<MORE>"), partial(), write("\r      \rNext line\r\n")},
                   "<MORE>\nNext line\n"},
        // A line ends where the program ends it, never at the screen's edge.
        StreamCase{"WrapGoesOnInTheLine", {write(std::string(80, 'x') + "y\r\n")}, std::string(80, 'x') + "y\n"},
        StreamCase{"WrapKeepsTheBlanksAtTheEdge",
                   {write(std::string(75, 'x') + "     to the next row\r\n")},
                   std::string(75, 'x') + "     to the next row\n"},
        StreamCase{"LongLineAcrossThreeRows",
                   {write(std::string(200, 'w') + "\r\nnext\r\n")},
                   std::string(200, 'w') + "\nnext\n"},
        StreamCase{"WrapAtTheBottomScrollsAndGoesOn",
                   {move(25, 1), write(std::string(90, 'b') + "\r\nafter\r\n")},
                   std::string(90, 'b') + "\nafter\n"},
        StreamCase{"WrapThenAMoveEndsTheLine",
                   {write(std::string(85, 'm')), move(10, 1), write("there\r\n")},
                   std::string(85, 'm') + "\nthere\n"},
        StreamCase{"WrappedPromptThenItsAnswerOnce",
                   {write(std::string(78, 'p') + "? "), partial(), write("yes"), partial(), write("\r\n")},
                   std::string(78, 'p') + "? yes\n"},
        StreamCase{"ClearHandsOutWhatWasThere", {write("before"), clear(), write("after\r\n")}, "before\nafter\n"},
        StreamCase{"MoveToAnotherRowEndsTheLine", {write("top"), move(5, 10), write("at five\r\n")}, "top\nat five\n"},
        StreamCase{"ScrollAtTheBottomKeepsEveryLine", {move(25, 1), write("last\r\nscrolled\r\n")}, "last\nscrolled\n"},
        StreamCase{"GlyphRunsAsWellAsBytes",
                   {glyphs("Where to? "), partial(), glyphs(std::string(75, 'z')), write("\r\n")},
                   "Where to? " + std::string(75, 'z') + "\n"},
        StreamCase{"GlyphRunOverAPromptStartsAfresh",
                   {glyphs("Name: "), partial(), move(1, 1), glyphs("Other"), write("\r\n")},
                   "Name:\nOther\n"},
        StreamCase{"GlyphRunOfTheSameGlyphsGoesOn",
                   {glyphs("Field"), partial(), move(1, 1), glyphs("Field!"), write("\r\n")},
                   "Field!\n"},
        StreamCase{"BellAndBackspaceShowNothing",
                   {write("ab\b\x07"
                          "c\r\n")},
                   "ac\n"}),
    testing::CaseName());

}  // namespace
}  // namespace zolt
