// The door layer's records for the run, all in one: the door state and user
// record, the system it was started on, and the state that each part of
// the door keeps from one call to the next (the output path's code parser,
// runs switch and send state, the prompts' timers and key reader, the call
// guards, the chat, the local ANSI emulator). A new run (and a test) puts
// every one back with one assignment of a fresh DoorLayer
// (reset_door_layer).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "door/ansi_emulator.h"
#include "door/caller_keys.h"
#include "door/code_parser.h"
#include "door/door_state.h"
#include "util/tick_timer.h"

namespace zolt {

struct System;

// The local ANSI emulator (ansi_emulator.cpp): the screen it draws on, its
// hooks and the sequence in progress.
enum class EmulatorPhase : uint8_t { Idle, AfterEsc, InSequence, AfterSeparator, InNumber };
inline constexpr int kEmulatorParams = 5;
inline constexpr int kEmulatorDigits = 5;
inline constexpr int kEmulatorReplay = 10;

struct EmulatorState {
  TextScreen* screen = nullptr;
  EmulatorHooks hooks;
  EmulatorPhase phase = EmulatorPhase::Idle;
  char param_text[kEmulatorParams][kEmulatorDigits] = {};
  uint8_t param_len[kEmulatorParams] = {};
  int param_number = 1;  // 1-5
  uint8_t replay[kEmulatorReplay] = {};
  int replay_len = 0;
  int saved_x = 1, saved_y = 1;
  bool reverse = false, bold = false, blink = false;
};

// Finds ESC [ 2 J in the bytes that go to the caller, across any number of
// sends (output_send.cpp).
class ClearWatch {
 public:
  // How many of the n bytes go before a home is due: up to and including
  // the J that completes a clear (`clear` set), or all of them.
  size_t scan(const uint8_t* p, size_t n, bool& clear) {
    static constexpr std::string_view kClear = "\x1b[2J";
    clear = false;
    for (size_t i = 0; i < n; ++i) {
      if (matched_ == 0) {
        const void* esc = std::memchr(p + i, 0x1B, n - i);
        if (!esc) return n;
        i = static_cast<size_t>(static_cast<const uint8_t*>(esc) - p);
      }
      if (p[i] == static_cast<uint8_t>(kClear[matched_]))
        ++matched_;
      else
        matched_ = p[i] == 0x1B ? 1 : 0;
      if (matched_ == kClear.size()) {
        matched_ = 0;
        clear = true;
        return i + 1;
      }
    }
    return n;
  }
  // No clear is partly seen.
  bool idle() const { return matched_ == 0; }

 private:
  size_t matched_ = 0;
};

// The output path's send state (output_send.cpp).
struct OutputSendState {
  // Bytes written since the front end was last offered the screen: it is
  // shown on key waits, and while a long output runs it is also offered
  // every few hundred bytes (it redraws at most every few milliseconds),
  // never once per byte.
  unsigned since_present = 0;
  ClearWatch clear_watch;
  // A cursor position report waiting to go to the caller.
  std::string held_report;
};

// The prompts' key waits (prompts.cpp).
struct PromptState {
  TickTimer keyboard_timer;
  // The caller's key being read, and the wait for its sequence's next byte
  // when a key read stopped inside one.
  CallerKeyReader caller_keys;
  TickTimer sequence_wait;
};

// The sysop's keys read ahead while output waited for the caller's line
// (local_keys.cpp), in the order typed.
struct LocalKeysAhead {
  std::deque<uint8_t> ahead;
  bool zero_last = false;  // the last key ahead is a 0 without its scan code
};

// The status line and the guards (call_guards.cpp).
struct GuardState {
  uint8_t shown_page = 255;
  TickTimer page_timer;
  bool page_timer_started = false;  // not started counts as run out
  uint8_t clock_countdown = 10;
  std::string time_text;
  int32_t drawn_seconds = -1;  // the time the clock shows
  bool stop_taken = false;     // a stop signal has ended the run
};

// The sysop's chat (sysop_chat.cpp): two windows, the sysop's and the
// caller's.
struct ChatWindow {
  int origin_col;
  int origin_row;
  int x = 1;  // from 1, relative to the origin
  int y = 1;  // 1 to the window's rows
  std::string line;
};

struct ChatState {
  bool active = false;
  std::string shown_time;
  std::array<ChatWindow, 2> windows{ChatWindow{1, 2}, ChatWindow{1, 13}};
  int current = 1;
};

struct DoorLayer {
  DoorState door;
  UserRecord user;
  System* system = nullptr;  // given to init_door_layer
  // A log line is being written (log_line's guard against its own
  // failure's report).
  bool writing_log_line = false;
  CodeParser parser;
  bool output_in_runs = true;
  OutputSendState send;
  PromptState prompts;
  LocalKeysAhead local_keys;
  // Waits for the line, now, during which the output wait's watch reads no
  // keys and runs no guards: a fatal stop's and a pause's own send of what
  // waits (output_wait.cpp).
  int unwatched_waits = 0;
  GuardState guards;
  ChatState chat;
  EmulatorState emulator;
};

// A plain global behind an inline accessor rather than a function-local
// static: the output path and the emulator reach it for every byte, and a
// local static would cost a guard test on each of those calls.
extern DoorLayer g_door_layer;
inline DoorLayer& door_layer() { return g_door_layer; }

}  // namespace zolt
