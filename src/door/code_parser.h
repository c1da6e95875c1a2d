// The control-code parser: one state machine shared by sending and by
// measuring, whose state survives from one text to the next, so that a code
// split over two texts still completes.
#pragma once

#include <cstdint>
#include <string>

namespace zolt {

enum class CodeState : uint8_t {
  Idle,
  ExpectLetter,
  BDigit,
  FDigit,
  CFirst,
  CSecond,
  PArgument,
  XFirst,
  XSecond,
  YFirst,
  YSecond,
  PlusFirst,
  PlusSecond,
};

enum class CodeResult : uint8_t {
  Nothing,   // a code is still open
  Plain,     // an ordinary character
  Broken,    // the collected characters after ^P are to be written out
  Complete,  // a code is complete: letter and value below
};

struct CodeParser {
  CodeState state = CodeState::Idle;
  CodeResult last = CodeResult::Nothing;
  // The sequence in progress, upper-cased, from its ^P; at most 45 kept.
  char collected[45];
  uint8_t collected_len = 0;
  // The completed code.
  char letter = 0;
  uint8_t value = 0;   // digit value, or nn for X, Y and +
  uint8_t value2 = 0;  // the foreground digit of C
  char argument = 0;   // the argument character of P
  // Of the code in progress: its letter and the first of two digits.
  char open_letter = 0;
  char first_digit = '0';
};

// Feeds one character; returns what the caller must do with it.
CodeResult code_parser_feed(CodeParser& p, char c);

}  // namespace zolt
