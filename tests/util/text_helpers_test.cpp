/*
 * Checks the text helpers for cutting, padding, letter case, number conversion and comma fields,
 * mostly with tables of input and expected result. Two limits run through the cases: texts hold at
 * most 255 characters, and numbers must fit int32_t. The lenient and the strict number reader get
 * similar inputs, so their tables show where they part: one takes what it can, the other reports a
 * position.
 */
#include "util/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "util/text_limit.h"

namespace zolt {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(TextHelpers, CutText) {
  // Without a second argument the limit is 255.
  EXPECT_EQ(cut_text(std::string(300, 'x')).size(), 255u);
  EXPECT_EQ(cut_text("abcdef", 3), "abc");
  EXPECT_EQ(cut_text("ab", 3), "ab");
}

TEST(TextHelpers, PadLeft) {
  struct Case {
    std::string text;
    char fill;
    int width;
    std::string expected;
  };
  // The width is a minimum: a longer text is kept whole, so "1234" at width 3 stays. A fill of
  // '\0' means no padding at all.
  const std::vector<Case> cases = {
      {"7", '0', 3, "007"},
      {"1234", '0', 3, "1234"},
      {"7", '\0', 3, "7"},
      {"", ' ', 2, "  "},
      {"abc", ' ', 0, "abc"},
      {"abc", '*', 3, "abc"},
      {"x", '-', 300, std::string(254, '-') + "x"},  // widths above 255 count as 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + "/" + std::to_string(c.width));
    EXPECT_EQ(pad_left(c.text, c.fill, c.width), c.expected);
  }
}

TEST(TextHelpers, LetterCaseTouchesOnlyAsciiLetters) {
  struct Case {
    std::string text, upper, capitalized;
  };
  // Capitalizing raises only the first byte and lowers the rest, so "1ABC" becomes "1abc" with no
  // capital. The bytes [, ` and { lie directly beside the letter ranges and catch a range check
  // that is off by one; \xe9 lies above ASCII.
  const std::vector<Case> cases = {
      {"bOB smith", "BOB SMITH", "Bob smith"},
      {"", "", ""},
      {"ALICE", "ALICE", "Alice"},
      {"1ABC", "1ABC", "1abc"},
      {"caf\xe9 [z]`{", "CAF\xe9 [Z]`{", "Caf\xe9 [z]`{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(upper_text(c.text), c.upper);
    EXPECT_EQ(capitalize_text(c.text), c.capitalized);
  }
  EXPECT_EQ(upper_text(std::string(300, 'a')), std::string(255, 'A'));
}

TEST(TextHelpers, IntToText) {
  EXPECT_EQ(int_to_text(0), "0");
  EXPECT_EQ(int_to_text(-5), "-5");
  EXPECT_EQ(int_to_text(kMax), "2147483647");
  EXPECT_EQ(int_to_text(kMin), "-2147483648");
}

TEST(TextHelpers, TextToIntReadsTheLeadingNumber) {
  struct Case {
    std::string text;
    int32_t expected;
  };
  // Leading blanks are skipped but a tab is not, so "\t5" gives 0. A sign may come before "$",
  // which starts a hexadecimal number: "-$10" is -16. Reading stops at the first byte that does
  // not fit, and with no digit before it the result is 0.
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 0},
      {" 42x", 42},
      {"-5", -5},
      {"$1F", 31},
      {"$ff", 255},
      {"+7", 7},
      {"-$10", -16},
      {"12abc", 12},
      {"1 2", 1},
      {"   ", 0},
      {"-", 0},
      {"$", 0},
      {"$G", 0},
      {"\t5", 0},
      {"00000000000000000012", 12},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      // Out of range: the nearest end, never a wrapped value.
      {"2147483648", kMax},
      {"99999999999", kMax},
      {"-2147483649", kMin},
      {"-99999999999x", kMin},
      {"$FFFFFFFF", kMax},
      {"$100000005", kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_to_int(c.text), c.expected);
  }
}

TEST(TextHelpers, TextToIntStrictNamesTheFirstOffendingByte) {
  struct Case {
    std::string text;
    int32_t value;
    int position;
  };
  // Position 0 means the whole text was a number; otherwise it counts from 1 and the value is 0. A
  // text that ends too early reports one past its end, so "-" gives 2 and three blanks give 4. A
  // number out of range reports the digit that pushed it over: the tenth in "2147483648", and
  // position 9 in "$80000000".
  const std::vector<Case> cases = {
      {"", 0, 1},
      {"42", 42, 0},
      {" 42", 42, 0},
      {"-42", -42, 0},
      {"$1F", 31, 0},
      {"42 ", 0, 3},
      {"12abc", 0, 3},
      {"abc", 0, 1},
      {"-", 0, 2},
      {"$", 0, 2},
      {"   ", 0, 4},
      {"+-5", 0, 2},
      {"-2147483648", kMin, 0},
      {"2147483648", 0, 10},
      {"-2147483649", 0, 11},
      {"$80000000", 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StrictNumber n = text_to_int_strict(c.text);
    EXPECT_EQ(n.value, c.value);
    EXPECT_EQ(n.error_position, c.position);
  }
}

// Digits are joined and everything else is dropped, signs and "$" included: "v2.10" gives 210, and
// "$1F" gives 1 because F is no decimal digit.
TEST(TextHelpers, DigitsToInt) {
  EXPECT_EQ(digits_to_int("v2.10"), 210);
  EXPECT_EQ(digits_to_int("abc"), 0);
  EXPECT_EQ(digits_to_int("-5"), 5);
  EXPECT_EQ(digits_to_int("1a2b3"), 123);
  EXPECT_EQ(digits_to_int("$1F"), 1);
}

TEST(TextHelpers, TextField) {
  struct Case {
    std::string text;
    int n;
    std::string expected;
  };
  const std::string long_text = std::string(250, 'x') + ",yyyy";  // 255 characters
  // Fields count from 1. Zero, a negative number or one past the last field gives "", the same as
  // an empty field, so a caller cannot tell them apart.
  const std::vector<Case> cases = {
      {"a,b", 1, "a"},  {"a,b", 2, "b"},  {"a,b", 3, ""},         {"a,b", 0, ""}, {"a,b", -1, ""}, {"a,,c", 2, ""},
      {"a,,c", 3, "c"}, {"", 1, ""},      {"abc", 1, "abc"},      {"abc", 2, ""}, {"a,b,", 3, ""}, {",a", 1, ""},
      {",a", 2, "a"},   {"a,b", 256, ""}, {long_text, 2, "yyyy"},  // the last field of a full-length text is found
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 10) + "#" + std::to_string(c.n));
    EXPECT_EQ(text_field(c.text, ',', c.n), c.expected);
  }
}

TEST(TextHelpers, CountCharComparesLettersWithoutCase) {
  EXPECT_EQ(count_char('a', "BanAna"), 3);
  EXPECT_EQ(count_char('A', "banana"), 3);
  EXPECT_EQ(count_char('x', ""), 0);
  EXPECT_EQ(count_char('1', "1111"), 4);
  // The two brackets differ by 0x20, just as the two cases of a letter do, so folding by that bit
  // alone would count 2.
  EXPECT_EQ(count_char('[', "[{"), 1);  // "{" is not the lower case of "["
}

TEST(TextHelpers, HexDigitValue) {
  struct Case {
    char c;
    int value;
  };
  // A character that is no hex digit gives 0, the same as '0'. '@', '`', 'G' and 'g' are the
  // neighbours of the valid letters.
  const std::vector<Case> cases = {{'0', 0},  {'1', 1}, {'9', 9}, {'A', 10}, {'a', 10}, {'F', 15},
                                   {'f', 15}, {'G', 0}, {'g', 0}, {' ', 0},  {'@', 0},  {'`', 0}};
  for (const Case& c : cases) EXPECT_EQ(hex_digit_value(c.c), c.value) << c.c;
}

TEST(TextHelpers, YesNoText) {
  EXPECT_EQ(yes_no_text(true), "yes");
  EXPECT_EQ(yes_no_text(false), "no");
}

}  // namespace
}  // namespace zolt
