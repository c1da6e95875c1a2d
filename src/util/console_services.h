// The local console's small services: cursor shape and visibility, border
// colour, direct writes of one screen cell, and the multitasker support that
// lets an idle door give the processor away.
//
// On this system there is none of the three DOS multitaskers, so giving up a
// time slice means sleeping: give_time_slice() waits up to one clock tick
// for input from the local keyboard or from any registered wake source (the
// serial layer registers its open port), after letting the front end show
// what was drawn. No wait spins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zolt {

inline constexpr int kTimeSliceMs = 55;

enum MultitaskerKind : uint8_t { kNoMultitasker = 0, kOs2 = 1, kDesqview = 2, kWindows = 3 };

struct ConsoleServices {
  uint8_t multitasker_kind = kNoMultitasker;
  // 0xB000 on a monochrome adapter; DOS-era, set at start-up and read by
  // nothing here (the text screen is a cell buffer).
  uint16_t video_segment = 0xB800;
  uint16_t cursor_shape = 0x0607;  // as found when the door layer started
  bool cursor_shown = true;        // as last set by show_cursor
  uint8_t idle_count = 0;          // idle_tick calls, 0-249
};

// The process-wide record.
ConsoleServices& console_services();
// Back to the initial values (start of a run, tests).
void reset_console_services();

// Start-up: the video segment for the adapter in use.
void init_console_services();

// Finds none of OS/2, DESQview or Windows on this system: kind 0.
void detect_multitasker();
// "OS/2", "DV", "WIN", or empty for none.
std::string multitasker_name();

// One clock tick's wait for input (see above), or `ms` milliseconds' when
// given: an idle door that knows when its next deadline is sleeps until
// then. The wait is one tick at the most while a wake source has output
// waiting for the line.
void give_time_slice(int ms);
inline void give_time_slice() { give_time_slice(kTimeSliceMs); }

// Called on every pass of a key wait. Under one of the DOS multitaskers the
// processor is offered on every 50th call (the count wraps at 250). With none
// set, as on this system, every call gives a time slice, since here the slice
// is the wait itself and a key wait that waited only every 50th pass would
// spin in between.
void idle_tick(int slice_ms);
inline void idle_tick() { idle_tick(kTimeSliceMs); }

bool is_mono();  // false: the local screen is a colour text screen

// One cell of the local screen: the character with attribute
// background * 16 + foreground, at column 1-80, row 1-25 (absolute). The
// cursor does not move and nothing goes to the caller. A position outside
// 80 x 25 is ignored.
void screen_put(int column, int row, uint8_t character, uint8_t foreground, uint8_t background);

uint16_t read_cursor_shape();
void write_cursor_shape(uint16_t shape);
// Shows the cursor with `cursor_shape` or hides it (shape 0xFFFF); nothing
// when the flag is what was set last.
void show_cursor(bool shown);

void write_border_colour(uint8_t colour);
uint8_t read_border_colour();

struct CursorPosition {
  int column;  // 1-based, relative to the current window
  int row;
};
CursorPosition cursor_position();

// Wake sources: each returns a system readiness handle to wait on, or -1 while
// it has none (a port that is closed). Asked on every time slice, so a
// source may change its handle. `busy`, when given, says that the source
// still has output to send: the slice then lasts one tick at the most. The
// id removes the source again.
int add_wake_source(std::function<int()> source, std::function<bool()> busy = {});
void remove_wake_source(int id);
void clear_wake_sources();

}  // namespace zolt
