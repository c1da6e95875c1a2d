#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace zolt {
namespace {

struct GlyphCase {
  uint8_t byte;
  char32_t code_point;
};

class Cp437Glyph : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437Glyph, MapsToUnicode) {
  EXPECT_EQ(cp437_to_unicode(GetParam().byte), GetParam().code_point);
}

INSTANTIATE_TEST_SUITE_P(SpotChecks, Cp437Glyph,
                         ::testing::Values(GlyphCase{0x00, U' '}, GlyphCase{0x01, U'\u263A'},
                                           GlyphCase{0x02, U'\u263B'}, GlyphCase{0x07, U'\u2022'},
                                           GlyphCase{0x0D, U'\u266A'}, GlyphCase{0x10, U'\u25BA'},
                                           GlyphCase{0x1A, U'\u2192'}, GlyphCase{0x1F, U'\u25BC'},
                                           GlyphCase{0x20, U' '}, GlyphCase{0x41, U'A'},
                                           GlyphCase{0x7E, U'~'}, GlyphCase{0x7F, U'\u2302'},
                                           GlyphCase{0x80, U'\u00C7'}, GlyphCase{0x9E, U'\u20A7'},
                                           GlyphCase{0xB0, U'\u2591'}, GlyphCase{0xB3, U'\u2502'},
                                           GlyphCase{0xBF, U'\u2510'}, GlyphCase{0xC0, U'\u2514'},
                                           GlyphCase{0xC4, U'\u2500'}, GlyphCase{0xC9, U'\u2554'},
                                           GlyphCase{0xD9, U'\u2518'}, GlyphCase{0xDA, U'\u250C'},
                                           GlyphCase{0xDB, U'\u2588'}, GlyphCase{0xE1, U'\u00DF'},
                                           GlyphCase{0xE3, U'\u03C0'}, GlyphCase{0xF9, U'\u2219'},
                                           GlyphCase{0xFA, U'\u00B7'}, GlyphCase{0xFE, U'\u25A0'},
                                           GlyphCase{0xFF, U'\u00A0'}));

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
  char32_t code_point;
  std::string bytes;
};

class Utf8Encoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Encoding, Encodes) { EXPECT_EQ(utf8_encode(GetParam().code_point), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(Lengths, Utf8Encoding,
                         ::testing::Values(Utf8Case{U'A', "A"}, Utf8Case{0x7F, "\x7F"},
                                           Utf8Case{0x80, "\xC2\x80"}, Utf8Case{0xE9, "\xC3\xA9"},
                                           Utf8Case{0x7FF, "\xDF\xBF"}, Utf8Case{0x800, "\xE0\xA0\x80"},
                                           Utf8Case{0x2502, "\xE2\x94\x82"}, Utf8Case{0xFFFF, "\xEF\xBF\xBF"},
                                           Utf8Case{0x1F600, "\xF0\x9F\x98\x80"},
                                           Utf8Case{0xD800, "\xEF\xBF\xBD"},
                                           Utf8Case{0x110000, "\xEF\xBF\xBD"}));

TEST(Cp437, ConvertsAByteString) {
  EXPECT_EQ(cp437_to_utf8("\xDA\xC4\xBF ok\x01"), "\u250C\u2500\u2510 ok\u263A");
}

}  // namespace
}  // namespace zolt
