/*
 * Converts, pads and splits texts without keeping state between calls. The number readers share
 * scan_number(), which reports a clamped value, where reading stopped and which digit left the
 * 32-bit range. text_to_int() takes just the value, while text_to_int_strict() turns the two
 * positions into an error; digits_to_int() filters first and then goes through text_to_int().
 */
#include "util/text_helpers.h"

#include <limits>

#include "util/text_limit.h"

namespace zolt {

namespace {

// Value of c as a digit of the given base, or -1.
int digit_of(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  // Letters are valued up to 35 first, so this one test rejects 'A' in base 10 and 'G' in base 16.
  return v < base ? v : -1;
}

struct NumberScan {
  int64_t value = 0;                         // signed, held within one step of the 32-bit range
  size_t end = 0;                            // index of the first byte not read
  bool digits = false;                       // at least one digit read
  size_t overflow = std::string_view::npos;  // index of the digit that left the range
};

NumberScan scan_number(std::string_view text) {
  constexpr int64_t kMaxMagnitude = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  NumberScan s;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  int64_t magnitude = 0;
  // Negative numbers reach one further: 2147483648 against 2147483647.
  const int64_t limit = negative ? kMaxMagnitude : kMaxMagnitude - 1;
  for (int d; i < text.size() && (d = digit_of(text[i], base)) >= 0; ++i) {
    s.digits = true;
    // Past the limit the value is frozen: int64_t cannot overflow on a long run of digits and
    // `overflow` keeps its first index, while `i` still moves over the remaining digits.
    if (magnitude <= limit) {
      magnitude = magnitude * base + d;
      if (magnitude > limit) s.overflow = i;
    }
  }
  if (magnitude > limit) magnitude = limit;
  s.value = negative ? -magnitude : magnitude;
  s.end = i;
  return s;
}

}  // namespace

std::string pad_left(std::string_view text, char fill, int width) {
  if (width > static_cast<int>(kMaxText)) width = static_cast<int>(kMaxText);
  // A negative width must be caught before the cast, which would make it huge.
  if (fill == '\0' || width < 0 || text.size() >= static_cast<size_t>(width)) return cut_text(text);
  return std::string(static_cast<size_t>(width) - text.size(), fill) + std::string(text);
}

std::string upper_text(std::string_view text) {
  std::string s = cut_text(text);
  for (char& c : s) c = upper_char(c);
  return s;
}

std::string capitalize_text(std::string_view text) {
  std::string s = cut_text(text);
  for (char& c : s) c = lower_char(c);
  if (!s.empty()) s[0] = upper_char(s[0]);
  return s;
}

std::string int_to_text(int32_t value) { return std::to_string(value); }

int32_t text_to_int(std::string_view text) {
  NumberScan s = scan_number(text);
  return s.digits ? static_cast<int32_t>(s.value) : 0;
}

StrictNumber text_to_int_strict(std::string_view text) {
  NumberScan s = scan_number(text);
  size_t bad = std::string_view::npos;
  if (s.digits && s.overflow != std::string_view::npos)
    bad = s.overflow;
  else if (!s.digits || s.end < text.size())
    bad = s.end;
  // "12x" stops at index 2 and gives 3; "2147483648" leaves the range at index 9 and gives 10.
  if (bad != std::string_view::npos) return StrictNumber{0, static_cast<int>(bad) + 1};
  return StrictNumber{static_cast<int32_t>(s.value), 0};
}

int32_t digits_to_int(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  // The filter drops a sign too, so "-5" gives 5.
  return text_to_int(digits);
}

std::string text_field(std::string_view text, char delimiter, int n) {
  if (n < 1 || n > static_cast<int>(kMaxText)) return {};
  size_t start = 0;
  for (int field = 1; field < n; ++field) {
    size_t next = text.find(delimiter, start);
    // In "a;b" split at ';' no delimiter follows b, so field 3 is empty.
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  size_t end = text.find(delimiter, start);
  return cut_text(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

int count_char(char c, std::string_view text) {
  int n = 0;
  char u = upper_char(c);
  for (char t : text)
    if (upper_char(t) == u) ++n;
  return n;
}

int hex_digit_value(char c) {
  int v = digit_of(c, 16);
  return v < 0 ? 0 : v;
}

std::string yes_no_text(bool flag) { return flag ? "yes" : "no"; }

}  // namespace zolt
