// The local ANSI emulator: draws the byte stream that goes to the caller on
// the sysop's text screen, so the local screen models the caller's. It knows
// the ANSI subset the door and ANSI files use (ECMA-48 CSI sequences for
// cursor movement and positioning, erasing, colours, the cursor position
// report); a sequence it cannot use is shown as its bytes after the ESC.
//
// The state (phase of the sequence in progress, its parameters, the saved
// cursor position, the reverse, bold and blink flags) survives from one call
// to the next, so a sequence may arrive split over any number of calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/text_screen.h"

namespace zolt {

// Replaceable routines the emulator calls out to. An empty member means the
// default behaviour, so `emulator_hooks() = {}` restores all defaults.
struct EmulatorHooks {
  // Clears the current window (FF and ESC [ 2 J). Default: the attached
  // screen's clear_window.
  std::function<void()> clear_screen;
  // The bell (BEL). Default: the attached screen's bell at 220 Hz, 200 ms.
  std::function<void()> bell;
  // Whether a port is open for the cursor position report. Default: no port.
  std::function<bool()> port_open;
  // Sends one byte of the cursor position report; false (a non-zero serial
  // status) stops the report. Default: sends nothing and stops.
  std::function<bool(uint8_t)> report_byte;
};

// The screen the emulator draws on from now on. Until a screen is attached,
// bytes are dropped.
void emulator_attach(TextScreen& screen);

// Interprets one byte.
void emulator_put(uint8_t b);
// Interprets a run of glyph bytes (0x20 and above) as emulator_put would
// one by one: bytes that end or continue a sequence in progress go one by
// one, the rest is written to the screen row by row in one pass each.
void emulator_put_glyphs(const uint8_t* bytes, size_t n);

// Interprets bytes as emulator_put would one by one. Glyph runs are
// written row by row in one pass, and a whole cursor or colour sequence
// (ESC, "[", up to five parameters of digits each followed by one ";"
// except the last, and a final byte the emulator knows) is carried out
// without its bytes going through the state machine one by one.
void emulator_put_bytes(const uint8_t* bytes, size_t n);

// A cursor, erase or colour sequence as the door builds it: ESC, "[", the
// `count` parameters in decimal (0-255) separated by ";", none left out,
// and a final byte the emulator knows.
struct DoorSequence {
  uint8_t final = 'm';
  uint8_t count = 1;
  uint8_t params[2] = {};
};

// Interprets `bytes`, which hold the sequences `parts` one after another
// and nothing else, as emulator_put_bytes would; while no sequence is in
// progress, each is carried out from its numbers without its bytes being
// read again.
void emulator_put_door_sequences(const uint8_t* bytes, size_t n, const DoorSequence* parts, size_t count);

// The length of the colour sequence (ESC, "[", digits and ";", "m") that
// `bytes` begins with, or 0: such a sequence neither moves the cursor nor
// answers the caller, so the output path takes it with the glyphs around it.
size_t colour_sequence_length(const uint8_t* bytes, size_t n);

// How many of the n bytes that `bytes` begins with are glyphs (0x20 and
// above) before the first control byte.
size_t glyph_run_length(const uint8_t* bytes, size_t n);

// True while a sequence is in progress (an ESC has come and not yet been
// finished or abandoned).
bool emulator_in_sequence();

// Back to the state at program start: no sequence in progress, saved cursor
// at column 1, row 1, reverse, bold and blink off. The attached screen and
// the hooks stay.
void emulator_reset();

// Leaves the emulator on no screen with the default hooks: bytes are
// dropped until the next emulator_attach (the door layer's reset; tests
// whose screen goes away).
void emulator_detach();

// The process-wide hooks, set at start-up.
EmulatorHooks& emulator_hooks();

}  // namespace zolt
