// Code page 437, the PC's text-mode character set: the glyph each byte shows
// on a PC screen as a Unicode code point, and UTF-8 encoding for terminals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zolt {

// The glyph of `b` as the PC draws it. The control range shows its symbols
// (0x01 smiley ... 0x1F down triangle), 0x7F is the house, 0x00 and 0xFF
// show blank (0x00 as a space, 0xFF as a no-break space).
char32_t cp437_to_unicode(uint8_t b);

// The byte whose glyph is `cp`, or -1. Code points below 0x80 are their own
// byte (so typed control characters stay control characters); above, the
// table is searched.
int unicode_to_cp437(char32_t cp);

// UTF-8 form of one code point (a surrogate or out-of-range value gives
// U+FFFD).
std::string utf8_encode(char32_t cp);

// A byte string of code page 437 as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

// Whether the byte's glyph is blank (space, 0x00, 0xFF).
bool cp437_is_blank(uint8_t b);

}  // namespace zolt
