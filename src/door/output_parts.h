// What the output path's files (output_*.cpp) share; nothing else includes
// this. The public operations are in control_output.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/ansi_emulator.h"
#include "platform/text_screen.h"

namespace zolt::output {

TextScreen& screen();
// Offers the local screen to the front end every few hundred bytes.
void count_for_present(size_t n);
// One byte to the local emulator.
void to_local(char c);
// One byte to the caller, then a held cursor report.
void to_caller(char c);
// Nothing goes to the caller: local mode or the local-only target.
bool to_caller_off();
void send_held_report();
void run_guards();
void show_run(const char* p, size_t n);
void queue_run(const char* p, size_t n);
size_t ordinary_run(const char* p, size_t n);
void send_run(const char* p, size_t n);
// The code parser takes `c` as a plain character.
void parser_takes_plain(char c);

// Sequences the door builds, on the stack: their bytes and, for the local
// emulator, their numbers.
struct Sequence {
  char bytes[48];
  size_t len = 0;
  DoorSequence parts[6];
  size_t count = 0;

  // ESC [ n final and ESC [ n ; m final, each number 0-255 (out of range:
  // the nearest).
  void add_csi(char final, int n) {
    DoorSequence& part = begin(final);
    add_number(part, n);
    bytes[len++] = final;
  }
  void add_csi(char final, int n, int m) {
    DoorSequence& part = begin(final);
    add_number(part, n);
    bytes[len++] = ';';
    add_number(part, m);
    bytes[len++] = final;
  }
  // One of the colour texts (ESC [ two digits m).
  void add_colour(std::string_view text) { add_csi('m', (text[2] - '0') * 10 + (text[3] - '0')); }
  std::string_view view() const { return {bytes, len}; }
  // Whether an ESC [ 2 J may be among them.
  bool may_clear() const {
    return std::any_of(parts, parts + count, [](const DoorSequence& p) { return p.final == 'J'; });
  }

 private:
  DoorSequence& begin(char final) {
    DoorSequence& part = parts[count++];
    part.final = static_cast<uint8_t>(final);
    part.count = 0;
    bytes[len++] = '\x1b';
    bytes[len++] = '[';
    return part;
  }
  void add_number(DoorSequence& part, int n) {
    n = std::clamp(n, 0, 255);
    part.params[part.count++] = static_cast<uint8_t>(n);
    if (n >= 100) bytes[len++] = static_cast<char>('0' + n / 100);
    if (n >= 10) bytes[len++] = static_cast<char>('0' + n / 10 % 10);
    bytes[len++] = static_cast<char>('0' + n % 10);
  }
};

void send_sequences(const Sequence& seq);

}  // namespace zolt::output
