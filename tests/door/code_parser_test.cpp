/*
 * Checks the parser that separates plain text from control codes opened by Ctrl-P. trace() feeds a
 * string one character at a time and turns the results into readable text, so a case is just an
 * input and an expected string. The parser object holds the state between characters, which lets a
 * code span several strings.
 */
#include "door/code_parser.h"
#include "door/control_text.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolt {
namespace {

// Feeds a text and renders what the parser reported: plain characters as
// themselves, broken sequences as [chars], complete codes as <letter:values>.
std::string trace(CodeParser& p, const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (code_parser_feed(p, c)) {
      case CodeResult::Nothing:
        break;
      case CodeResult::Plain:
        out += c;
        break;
      case CodeResult::Broken:
        // Skips the first collected character, the Ctrl-P that opened the sequence.
        out += "[" + std::string(p.collected + 1, p.collected + p.collected_len) + "]";
        break;
      case CodeResult::Complete:
        out += "<";
        out += p.letter;
        // Letters without an argument, such as W or Z, print bare. A NUL argument is spelt out to
        // stay readable.
        if (p.letter == 'P')
          out += p.argument == '\0' ? std::string("NUL") : std::string(1, p.argument);
        else if (p.letter == 'C')
          out += std::to_string(p.value) + "," + std::to_string(p.value2);
        else if (p.letter == 'B' || p.letter == 'F' || p.letter == 'X' || p.letter == 'Y' || p.letter == '+')
          out += std::to_string(p.value);
        out += ">";
        break;
    }
  }
  return out;
}

struct ParseCase {
  const char* name;
  std::string input;
  std::string expected;
};

class CodeParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CodeParserTest, GivesTextAndCodesInOrder) {
  CodeParser p;
  EXPECT_EQ(trace(p, GetParam().input), GetParam().expected);
}

// A second Ctrl-P counts as a bad letter and doesn't open a new code, so the a after it is plain.
// C takes two hex digits: 0F gives 0,15. The NUL argument needs a string built with an explicit
// length, since one made from the bare literal would stop before it.
INSTANTIATE_TEST_SUITE_P(
    Codes, CodeParserTest,
    ::testing::Values(
        ParseCase{"plain", "Hello", "Hello"}, ParseCase{"colours", ctl("^PC0F^Pc8e"), "<C0,15><C8,14>"},
        ParseCase{"background_foreground", ctl("^PB4^PFa"), "<B4><F10>"},
        ParseCase{"cursor", ctl("^PX05^PY12^P+75"), "<X5><Y12><+75>"},
        ParseCase{"no_argument_codes", ctl("^PW^PZ^P!^P#^P\""), "<W><Z><!><#><\">"},
        ParseCase{"pause_arguments", ctl("^PP1^PP2^PP+^PP ^P") + std::string("P\0", 2), "<P1><P2><P+><P ><PNUL>"},
        ParseCase{"dash_and_q_keep_code_open", ctl("^P-Q-C07"), "<C0,7>"},
        ParseCase{"unknown_letter", ctl("^PG"), "[G]"}, ParseCase{"lower_case_shown_upper", ctl("^Pxq"), "[XQ]"},
        ParseCase{"double_ctrl_p", ctl("^P^Pa"), "[\x10]a"}, ParseCase{"bad_hex_digit", ctl("^PC0Gx"), "[C0G]x"},
        ParseCase{"bad_decimal_digit", ctl("^PX1A"), "[X1A]"}, ParseCase{"bad_pause_argument", ctl("^PPA"), "[PA]"},
        ParseCase{"text_after_code", ctl("^PC07abc"), "<C0,7>abc"}),
    testing::CaseName());

TEST(CodeParser, CodeSplitOverTwoTextsCompletes) {
  CodeParser p;
  // Nothing is reported yet; the parser keeps the open code for the next text.
  EXPECT_EQ(trace(p, ctl("^PC0")), "");
  EXPECT_EQ(trace(p, "Fabc"), "<C0,15>abc");
}

TEST(CodeParser, LongRunOfDashesKeepsOnlyFortyFiveCharacters) {
  CodeParser p;
  // The Ctrl-P takes one of the 45 places, which leaves 44 for dashes. The other 16 are dropped,
  // but the code stays open until G breaks it.
  std::string text = ctl("^P") + std::string(60, '-') + "G";
  std::string out = trace(p, text);
  // The breaking character is not kept once the collected text is full.
  EXPECT_EQ(out, "[" + std::string(44, '-') + "]");
}

}  // namespace
}  // namespace zolt
