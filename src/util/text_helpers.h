// Text helpers: filling, letter case, number conversion, fields. Texts hold
// at most 255 bytes; every result is cut to 255. Letter case concerns A-Z
// and a-z only; other bytes stay as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_names.h"  // upper_char, lower_char

namespace zolt {

// Fill characters in front until the text is `width` (0-255) long; a longer
// text, and any text when `fill` is the zero byte, come back unchanged.
std::string pad_left(std::string_view text, char fill, int width);
std::string upper_text(std::string_view text);
// All lower case, then the first character upper case: "bOB smith" gives
// "Bob smith".
std::string capitalize_text(std::string_view text);
std::string int_to_text(int32_t value);

// The number at the start of the text: blanks, an optional sign, then
// decimal digits or "$" and hexadecimal digits; reading stops at the first
// other character, and a text without a number gives 0. A number outside
// the signed 32-bit range gives the nearest end of the range (hexadecimal
// numbers too: "$FFFFFFFF" is 4294967295, so it gives 2147483647), so an
// over-long number never turns into a small or negative one.
int32_t text_to_int(std::string_view text);

struct StrictNumber {
  int32_t value = 0;
  int error_position = 0;  // 1-based position of the first offending byte; 0 = valid
};
// The same reading, but the whole text must be the number: otherwise the
// value is 0 and the error position names the first byte that does not
// belong (one past the end when the text ends where a digit is needed, so
// the empty text gives 1). A number outside the signed 32-bit range is an
// error at the digit that takes it outside.
StrictNumber text_to_int_strict(std::string_view text);

// Drops everything but 0-9 and reads the rest: "v2.10" gives 210.
int32_t digits_to_int(std::string_view text);

// Field n (1-255) of the text split at `delimiter`; empty fields count. A
// field number beyond the last field, and n = 0, give the empty text.
std::string text_field(std::string_view text, char delimiter, int n);

// How many bytes of the text equal `c`, letters compared without case.
int count_char(char c, std::string_view text);

// "1"-"9" give 1-9, "A"-"F" and "a"-"f" give 10-15, anything else 0.
int hex_digit_value(char c);

std::string yes_no_text(bool flag);

}  // namespace zolt
