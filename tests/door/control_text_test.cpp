/*
 * Holds the two ways of spelling control codes to the same bytes: a caret followed by a capital P
 * becomes byte 0x10, while other text stays as it is. A table checks the run-time ctl(),
 * static_asserts check the _ctl literal during compilation, and a last test compares the two.
 */
#include "door/control_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/case_name.h"

namespace zolt {
namespace {

struct SpellingCase {
  const char* name;
  std::string spelled;
  std::string bytes;
};

class ControlSpelling : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(ControlSpelling, TurnsEachCaretPIntoTheCodeByte) { EXPECT_EQ(ctl(GetParam().spelled), GetParam().bytes); }

// The text after \x10 sits in a literal of its own because a hex escape takes every hex digit that
// follows, so \x10C0F would be read as one number. In ^^P the first caret has no P after it and
// stays; the second pairs with the P.
INSTANTIATE_TEST_SUITE_P(Texts, ControlSpelling,
                         ::testing::Values(SpellingCase{"plain_text", "Hello", "Hello"},
                                           SpellingCase{"colour_code", "^PC0F", std::string("\x10") + "C0F"},
                                           SpellingCase{"codes_between_text", "a^PC02b^PX36c",
                                                        std::string("a\x10") + "C02b\x10"
                                                                               "X36c"},
                                           SpellingCase{"caret_before_other_letters_kept", "^C^p", "^C^p"},
                                           SpellingCase{"lone_caret_at_the_end_kept", "ab^", "ab^"},
                                           SpellingCase{"caret_caret_p", "^^P", "^\x10"}),
                         testing::CaseName());

// The compile-time form gives the same bytes as the run-time one.
constexpr std::string_view kPrompt = "^PC0FMORE ^PC0E[^PC0BY^PC0E]"_ctl;
static_assert(kPrompt.size() == 4 * 4 + 8);  // four codes of four bytes, eight characters
static_assert(kPrompt[0] == '\x10' && kPrompt[1] == 'C' && kPrompt.back() == ']');

TEST(ControlLiteral, MatchesTheRunTimeSpelling) {
  EXPECT_EQ(std::string(kPrompt), ctl("^PC0FMORE ^PC0E[^PC0BY^PC0E]"));
  EXPECT_EQ(std::string("ab^"_ctl), ctl("ab^"));
  EXPECT_EQ(std::string("^P"_ctl), std::string(1, '\x10'));
}

}  // namespace
}  // namespace zolt
