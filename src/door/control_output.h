// The door's one output path. Texts carry in-line control codes (0x10, a
// code letter, arguments); the interpreter turns colour and cursor codes into
// ANSI for the caller and sends one byte stream both to the caller's port and
// to the local ANSI emulator, so the sysop's screen models the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zolt {

inline constexpr char kCtrlP = 0x10;

enum class InterpretMode { Send, Plain };

// Output of texts.
void door_write(std::string_view text);
void door_write_line(std::string_view text);
void door_write_centered(std::string_view text);
// door_write of each byte in turn, as one text each: no cut at 255
// characters and no pause code completed with a space; runs of ordinary
// bytes go out in one step each.
void door_write_bytes(std::string_view bytes);

// Plain bytes: only glyphs, CR, LF and whole colour sequences, none of them
// special to the character hook (which passes others), written while no
// code is in progress and the guards cannot move the window
// (status_line_keeps_window). Each gives the same output as
// door_write_bytes of them, without looking at the bytes again.
//   door_write_plain: the whole step (local screen, guards, caller).
//   door_show_plain, door_output_guards, door_send_plain: the same step in
//     its three parts (the local screen's, the guards, the caller's copy),
//     so that the caller's copy may gather the bytes of several steps;
//     nothing else may go to the caller until they have gone.
//   door_send_plain_at_end: the caller's copy while the program is ending,
//     one try to queue the bytes, without the guards (whose stop is under
//     way).
void door_write_plain(std::string_view bytes);
void door_show_plain(std::string_view bytes);
void door_output_guards();
void door_send_plain(std::string_view bytes);
void door_send_plain_at_end(std::string_view bytes);
// True while a control code is open (its ^P has come, its last character
// not yet).
bool code_in_progress();
std::string strip_codes(std::string_view text);
std::string interpret_codes(std::string_view text, InterpretMode mode);
void send_raw(std::string_view bytes);
void send_char(char c);
// Holds one byte of the local emulator's cursor position report; the report
// goes to the caller after the byte being written, the end of the request.
void hold_cursor_report(uint8_t b);

// Screen operations (ANSI on both sides, subject to the output target).
void clear_screen();
void goto_xy(int column, int row);
// Column `column` (1-80) of the row the cursor is on, by a carriage return
// and a move right: each side stays on its own row, so a caller whose
// screen has scrolled by another number of rows than the sysop's window
// keeps its place.
void goto_column(int column);
void clear_to_eol();
void clear_rows(int column, int first_row, int last_row);
void center_cursor(int column, std::string_view text);
// The local cursor inside the current window, 1-based.
int current_column();
int current_row();

// Colours; sent to the caller only on a change.
void set_foreground(uint8_t x);
void set_background(uint8_t x);
void set_colours(uint8_t background, uint8_t foreground);
void set_colours_hex(std::string_view text);
struct Colours {
  uint8_t background;
  uint8_t foreground;
};
Colours get_colours();

void flush_input();
void flush_output();

// Local console output through the video BIOS instead of video memory.
// Here both reach the same cell buffer, so the call does nothing; it stays
// where the door's DOS-era sequence of calls has it.
void use_bios_video();

// "ASC", "ANS", "RIP", "Max" or "None".
std::string_view graphics_mode_name(int mode);

// The ANSI texts of the PC colours 0-7 (any other value gives colour 0).
std::string_view ansi_foreground_text(int colour);
std::string_view ansi_background_text(int colour);

// Whether the output path takes runs of ordinary characters (and whole raw
// sequences) in one step, as it does unless told otherwise, or every byte
// on its own. The two give the caller the same bytes and the local screen
// the same cells; tests and benchmarks compare them.
void set_output_in_runs(bool on);
bool output_in_runs();

}  // namespace zolt
