/*
 * Recognises ^P control codes in text fed one character at a time, and tells the caller after each
 * character whether to write it, wait for more, write out a broken code or carry out a finished
 * one. The code language is a table of transitions, expanded at compile time into a lookup by
 * state and byte. code_parser_feed moves the state kept in the caller's CodeParser, and complete
 * fills in the letter and values at a code's last character. Those results last until the next
 * feed, which clears them.
 */
#include "door/code_parser.h"

#include "util/text_helpers.h"

namespace zolt {

namespace {

enum class Match : uint8_t { Exact, Hex, Decimal, PauseArg };

struct Transition {
  CodeState from;
  Match match;
  char ch;  // for Exact
  CodeResult result;
  CodeState to;
};

// Every transition of the code language. A state's rows are tried in order;
// a character that matches none of them breaks the sequence.
constexpr Transition kTransitions[] = {
    {CodeState::Idle, Match::Exact, 0x10, CodeResult::Nothing, CodeState::ExpectLetter},

    {CodeState::ExpectLetter, Match::Exact, 'B', CodeResult::Nothing, CodeState::BDigit},
    {CodeState::ExpectLetter, Match::Exact, 'C', CodeResult::Nothing, CodeState::CFirst},
    {CodeState::ExpectLetter, Match::Exact, 'F', CodeResult::Nothing, CodeState::FDigit},
    {CodeState::ExpectLetter, Match::Exact, 'P', CodeResult::Nothing, CodeState::PArgument},
    {CodeState::ExpectLetter, Match::Exact, 'X', CodeResult::Nothing, CodeState::XFirst},
    {CodeState::ExpectLetter, Match::Exact, 'Y', CodeResult::Nothing, CodeState::YFirst},
    {CodeState::ExpectLetter, Match::Exact, '+', CodeResult::Nothing, CodeState::PlusFirst},
    {CodeState::ExpectLetter, Match::Exact, 'W', CodeResult::Complete, CodeState::Idle},
    {CodeState::ExpectLetter, Match::Exact, 'Z', CodeResult::Complete, CodeState::Idle},
    {CodeState::ExpectLetter, Match::Exact, '!', CodeResult::Complete, CodeState::Idle},
    {CodeState::ExpectLetter, Match::Exact, '#', CodeResult::Complete, CodeState::Idle},
    {CodeState::ExpectLetter, Match::Exact, '"', CodeResult::Complete, CodeState::Idle},
    {CodeState::ExpectLetter, Match::Exact, '-', CodeResult::Nothing, CodeState::ExpectLetter},
    {CodeState::ExpectLetter, Match::Exact, 'Q', CodeResult::Nothing, CodeState::ExpectLetter},

    {CodeState::BDigit, Match::Hex, 0, CodeResult::Complete, CodeState::Idle},
    {CodeState::FDigit, Match::Hex, 0, CodeResult::Complete, CodeState::Idle},
    {CodeState::CFirst, Match::Hex, 0, CodeResult::Nothing, CodeState::CSecond},
    {CodeState::CSecond, Match::Hex, 0, CodeResult::Complete, CodeState::Idle},
    {CodeState::PArgument, Match::PauseArg, 0, CodeResult::Complete, CodeState::Idle},
    {CodeState::XFirst, Match::Decimal, 0, CodeResult::Nothing, CodeState::XSecond},
    {CodeState::XSecond, Match::Decimal, 0, CodeResult::Complete, CodeState::Idle},
    {CodeState::YFirst, Match::Decimal, 0, CodeResult::Nothing, CodeState::YSecond},
    {CodeState::YSecond, Match::Decimal, 0, CodeResult::Complete, CodeState::Idle},
    {CodeState::PlusFirst, Match::Decimal, 0, CodeResult::Nothing, CodeState::PlusSecond},
    {CodeState::PlusSecond, Match::Decimal, 0, CodeResult::Complete, CodeState::Idle},
};

// Relies on PlusSecond being the last enumerator; a state added after it would have no row in the
// step table.
constexpr int kStateCount = static_cast<int>(CodeState::PlusSecond) + 1;

constexpr bool is_decimal(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) { return is_decimal(c) || (c >= 'A' && c <= 'F'); }
// Valid for upper-cased characters that is_hex accepts: 'C' gives 67 - 65 + 10 = 12.
constexpr uint8_t hex_value(char c) { return static_cast<uint8_t>(is_decimal(c) ? c - '0' : c - 'A' + 10); }

constexpr bool matches(const Transition& t, char c) {
  switch (t.match) {
    case Match::Exact:
      return c == t.ch;
    case Match::Hex:
      return is_hex(c);
    case Match::Decimal:
      return is_decimal(c);
    case Match::PauseArg:
      // A space counts as an argument, which interpret_codes uses: it adds one to a text ending in
      // ^P P, so that the pause completes within that text.
      return is_decimal(c) || c == '+' || c == '\0' || c == ' ';
  }
  return false;
}

// For every state and every byte, the first transition of the state that
// the upper-cased byte matches, + 1 (0: none, the byte breaks the sequence
// or is plain). Built once from the table above.
struct StepTable {
  uint8_t row[kStateCount][256] = {};
  constexpr StepTable() {
    for (int b = 0; b < 256; ++b) {
      const char c = upper_char(static_cast<char>(b));
      // Runs from the last row to the first, so an earlier row overwrites a later one and the
      // table's order decides.
      for (int i = static_cast<int>(sizeof kTransitions / sizeof kTransitions[0]) - 1; i >= 0; --i)
        if (matches(kTransitions[i], c)) row[static_cast<int>(kTransitions[i].from)][b] = static_cast<uint8_t>(i + 1);
    }
  }
};
constexpr StepTable kSteps;

// Fills the code's letter and values when its last character arrives.
void complete(CodeParser& p, char c) {
  // Reads the state before the transition, so it must run before code_parser_feed stores the new
  // one. A code like ^P W is complete with its letter; longer ones left theirs in open_letter.
  p.letter = p.state == CodeState::ExpectLetter ? c : p.open_letter;
  switch (p.letter) {
    case 'B':
    case 'F':
      p.value = hex_value(c);
      break;
    case 'C':
      p.value = hex_value(p.first_digit);
      p.value2 = hex_value(c);
      break;
    case 'P':
      p.argument = c;
      break;
    case 'X':
    case 'Y':
    case '+':
      // ^P X 4 2 gives 10 * 4 + 2 = 42; two digits reach 99 at most, which fits the byte.
      p.value = static_cast<uint8_t>(10 * (p.first_digit - '0') + (c - '0'));
      break;
    default:
      break;
  }
}

}  // namespace

CodeResult code_parser_feed(CodeParser& p, char raw) {
  // The reset waits for the next feed, so after Broken the caller can still read the collected
  // characters.
  if (p.last == CodeResult::Plain || p.last == CodeResult::Broken || p.last == CodeResult::Complete) {
    p.collected_len = 0;
    p.state = CodeState::Idle;
  }
  p.letter = 0;
  p.value = p.value2 = 0;
  p.argument = 0;
  char c = upper_char(raw);
  // The - and Q rows stay in ExpectLetter, so a code can grow without limit; characters past the
  // buffer are not kept, but the state still advances.
  if (p.collected_len < sizeof p.collected) p.collected[p.collected_len++] = c;

  if (const uint8_t row = kSteps.row[static_cast<int>(p.state)][static_cast<uint8_t>(raw)]) {
    const Transition& t = kTransitions[row - 1];
    if (t.result == CodeResult::Complete) {
      complete(p, c);
    } else if (p.state == CodeState::ExpectLetter) {
      p.open_letter = c;
    } else {
      // The opening ^P lands here too, which does no harm: the first digit replaces it before
      // complete reads the field.
      p.first_digit = c;
    }
    p.state = t.to;
    p.last = t.result;
    return t.result;
  }
  // The breaking character belongs to the broken code, even when it is a ^P, which then opens no
  // new one. After ^P C G, carry_out skips the ^P and writes C and G.
  p.last = p.state == CodeState::Idle ? CodeResult::Plain : CodeResult::Broken;
  return p.last;
}

}  // namespace zolt
