/*
 * Tests the conversions between screen bytes, Unicode code points and UTF-8. Single glyphs are
 * compared with known code points, then a sweep over the bytes shows that the mapping can be
 * reversed. The encoder is checked on its own before the last test joins both steps on a whole
 * string.
 */
#include "platform/cp437.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <set>

namespace zolt {
namespace {

struct GlyphCase {
  const char* name;
  uint8_t byte;
  char32_t code_point;
};

class Cp437Glyph : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437Glyph, MapsToUnicode) { EXPECT_EQ(cp437_to_unicode(GetParam().byte), GetParam().code_point); }

INSTANTIATE_TEST_SUITE_P(SpotChecks, Cp437Glyph,
                         ::testing::Values(GlyphCase{"byte_00", 0x00, U' '}, GlyphCase{"byte_01", 0x01, U'\u263A'},
                                           GlyphCase{"byte_02", 0x02, U'\u263B'}, GlyphCase{"byte_07", 0x07, U'\u2022'},
                                           GlyphCase{"byte_0D", 0x0D, U'\u266A'}, GlyphCase{"byte_10", 0x10, U'\u25BA'},
                                           GlyphCase{"byte_1A", 0x1A, U'\u2192'}, GlyphCase{"byte_1F", 0x1F, U'\u25BC'},
                                           GlyphCase{"byte_20", 0x20, U' '}, GlyphCase{"byte_41", 0x41, U'A'},
                                           GlyphCase{"byte_7E", 0x7E, U'~'}, GlyphCase{"byte_7F", 0x7F, U'\u2302'},
                                           GlyphCase{"byte_80", 0x80, U'\u00C7'}, GlyphCase{"byte_9E", 0x9E, U'\u20A7'},
                                           GlyphCase{"byte_B0", 0xB0, U'\u2591'}, GlyphCase{"byte_B3", 0xB3, U'\u2502'},
                                           GlyphCase{"byte_BF", 0xBF, U'\u2510'}, GlyphCase{"byte_C0", 0xC0, U'\u2514'},
                                           GlyphCase{"byte_C4", 0xC4, U'\u2500'}, GlyphCase{"byte_C9", 0xC9, U'\u2554'},
                                           GlyphCase{"byte_D9", 0xD9, U'\u2518'}, GlyphCase{"byte_DA", 0xDA, U'\u250C'},
                                           GlyphCase{"byte_DB", 0xDB, U'\u2588'}, GlyphCase{"byte_E1", 0xE1, U'\u00DF'},
                                           GlyphCase{"byte_E3", 0xE3, U'\u03C0'}, GlyphCase{"byte_F9", 0xF9, U'\u2219'},
                                           GlyphCase{"byte_FA", 0xFA, U'\u00B7'}, GlyphCase{"byte_FE", 0xFE, U'\u25A0'},
                                           GlyphCase{"byte_FF", 0xFF, U'\u00A0'}),
                         testing::CaseName());

// Zero is left out because it shares the space with 0x20, and the way back can give only one of
// them: the space returns 0x20. insert() reports false for a code point seen before, so two bytes
// with one glyph fail at the second. A code point without a cell gives -1, which no byte value can
// be mistaken for.
TEST(Cp437, EveryByteButZeroHasItsOwnGlyphAndMapsBack) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    char32_t cp = cp437_to_unicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b;
    EXPECT_EQ(unicode_to_cp437(cp), b) << "byte " << b;
  }
  EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1);  // the euro sign has no cell
}

struct Utf8Case {
  const char* name;
  char32_t code_point;
  std::string bytes;
};

class Utf8Encoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Encoding, CodePointGivesItsBytes) { EXPECT_EQ(utf8_encode(GetParam().code_point), GetParam().bytes); }

// The cases sit on both sides of each change in length: 0x7F is the last with one byte, 0x7FF with
// two and 0xFFFF with three. For 0xE9, the bits 00011 101001 go into 110xxxxx and 10xxxxxx, giving
// C3 A9. The surrogate 0xD800 and 0x110000, one past the last code point, cannot be encoded and
// give the bytes of U+FFFD instead.
INSTANTIATE_TEST_SUITE_P(
    Lengths, Utf8Encoding,
    ::testing::Values(Utf8Case{"U_0041", U'A', "A"}, Utf8Case{"U_007F", 0x7F, "\x7F"},
                      Utf8Case{"U_0080", 0x80, "\xC2\x80"}, Utf8Case{"U_00E9", 0xE9, "\xC3\xA9"},
                      Utf8Case{"U_07FF", 0x7FF, "\xDF\xBF"}, Utf8Case{"U_0800", 0x800, "\xE0\xA0\x80"},
                      Utf8Case{"U_2502", 0x2502, "\xE2\x94\x82"}, Utf8Case{"U_FFFF", 0xFFFF, "\xEF\xBF\xBF"},
                      Utf8Case{"U_1F600", 0x1F600, "\xF0\x9F\x98\x80"}, Utf8Case{"U_D800", 0xD800, "\xEF\xBF\xBD"},
                      Utf8Case{"U_110000", 0x110000, "\xEF\xBF\xBD"}),
    testing::CaseName());

// The byte 0x01 comes out as its glyph and not as a control character, while plain ASCII passes
// through unchanged.
TEST(Cp437, ConvertsAByteString) { EXPECT_EQ(cp437_to_utf8("\xDA\xC4\xBF ok\x01"), "\u250C\u2500\u2510 ok\u263A"); }

}  // namespace
}  // namespace zolt
