// The output path's send paths: each byte, run and sequence to the local
// screen (the emulator) and to the caller's port, with the guards of each
// step, the clear watch on the caller's stream and the held cursor report.
#include "door/output_parts.h"

#include <cstring>

#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/door_layer.h"
#include "door/door_state.h"
#include "platform/system.h"
#include "serial/port_ops.h"

namespace zolt {
namespace output {
namespace {

// A send that failed on a line that has gone (the caller hung up, or took
// nothing for so long that the line gave up) is the carrier loss it is.
void send_failed() {
  check_carrier();
  fatal_exit("Failed To PutChar!", 3);
}

// The send state: the clear watch (ANSI-BBS terminals home the cursor on
// ESC [ 2 J and VT100/xterm-type terminals leave the cursor where it was;
// the local screen homes, so the caller is sent a cursor home after it and
// every terminal ends up where the sysop's screen is), the held report and
// the count towards the next offer of the screen.
OutputSendState& send_state() { return door_layer().send; }

// Queues bytes for the caller, all of them, with a cursor home after each
// clear among them. `retry` runs before each further try when the queue
// took only part (the guards of a run). Without `may_clear` the bytes are
// glyphs, CR, LF and whole sequences none of which clears, so while no
// clear is partly seen they are not looked at.
template <typename Retry>
void to_caller(const uint8_t* p, size_t n, Retry retry, bool may_clear = true) {
  static constexpr std::string_view kHome = "\x1b[H";
  bool first = true;
  auto queue = [&](const uint8_t* q, size_t len) {
    for (size_t sent = 0; sent < len;) {
      if (!first) retry();
      first = false;
      sent += port_send_run({q + sent, len - sent});
      if (port_status() != 0) send_failed();
    }
  };
  if (!may_clear && send_state().clear_watch.idle()) return queue(p, n);
  while (n > 0) {
    bool clear = false;
    const size_t part = send_state().clear_watch.scan(p, n, clear);
    queue(p, part);
    if (clear) queue(reinterpret_cast<const uint8_t*>(kHome.data()), kHome.size());
    p += part;
    n -= part;
  }
}

}  // namespace

TextScreen& screen() { return *door_system().screen; }

void count_for_present(size_t n) {
  send_state().since_present += static_cast<unsigned>(n);
  if (send_state().since_present < 512) return;
  send_state().since_present = 0;
  System& h = door_system();
  if (h.front) h.front->present(*h.screen, false);
}

void to_local(char c) {
  emulator_put(static_cast<uint8_t>(c));
  count_for_present(1);
}

bool to_caller_off() { return door_state().output_target == OutputTarget::LocalOnly || is_local(); }

// The local emulator's cursor position report, sent once the bytes that
// held its request have gone to the caller (so it never lands inside the
// caller's copy of a sequence); byte by byte while the serial status stays
// 0.
void send_held_report() {
  if (send_state().held_report.empty()) return;
  // A question the caller was not sent gets no answer on the line.
  if (to_caller_off()) return send_state().held_report.clear();
  std::string report;
  report.swap(send_state().held_report);
  for (char b : report) {
    port_put_char(static_cast<uint8_t>(b));
    if (port_status() != 0) break;
  }
}

// What leaves the door for the caller, after the local screen has it.
void to_caller(char c) {
  if (!to_caller_off()) {
    const auto b = static_cast<uint8_t>(c);
    to_caller(&b, 1, [] {});
  }
  send_held_report();
}

// The guards of one step of output: a status-line refresh tests time and
// carrier itself.
void run_guards() {
  if (!refresh_status_line()) {
    check_time_limit();
    check_carrier();
  }
}

// The local screen's half of a run: its cells in one pass.
void show_run(const char* p, size_t n) {
  emulator_put_bytes(reinterpret_cast<const uint8_t*>(p), n);
  count_for_present(n);
}

// The caller's copy of a run, after the local screen's and the guards.
// A run holds no ESC but those of whole colour sequences, so no clear can
// be among its bytes.
void queue_run(const char* p, size_t n) {
  if (!to_caller_off()) to_caller(reinterpret_cast<const uint8_t*>(p), n, run_guards, false);
  send_held_report();
}

// send_raw of the door's own sequences: the local emulator takes their
// numbers, and the caller's copy needs no look for a clear unless one is
// among them.
void send_sequences(const Sequence& seq) {
  if (!output_in_runs()) return send_raw(seq.view());
  refresh_status_line();
  if (door_state().output_target != OutputTarget::CallerOnly) {
    emulator_put_door_sequences(reinterpret_cast<const uint8_t*>(seq.bytes), seq.len, seq.parts, seq.count);
    count_for_present(seq.len);
  }
  if (!to_caller_off())
    to_caller(
        reinterpret_cast<const uint8_t*>(seq.bytes), seq.len, [] {}, seq.may_clear());
  send_held_report();
}

}  // namespace output

using namespace output;

void door_output_guards() { run_guards(); }

void send_char(char c) {
  if (door_state().output_target != OutputTarget::CallerOnly) to_local(c);
  run_guards();
  to_caller(c);
}

// One status-line refresh serves the whole sequence: nothing inside it
// reads a key or waits for anything the refresh tests.
void send_raw(std::string_view bytes) {
  if (!output_in_runs()) {
    for (char c : bytes) {
      refresh_status_line();
      if (door_state().output_target != OutputTarget::CallerOnly) to_local(c);
      to_caller(c);
    }
    return;
  }
  if (bytes.empty()) return;
  refresh_status_line();
  const DoorState& d = door_state();
  if (d.output_target != OutputTarget::CallerOnly) {
    emulator_put_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    count_for_present(bytes.size());
  }
  if (!to_caller_off()) to_caller(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), [] {});
  send_held_report();
}

void hold_cursor_report(uint8_t b) { send_state().held_report += static_cast<char>(b); }

void flush_input() {
  if (!is_local()) port_flush_input();
}
void flush_output() {
  if (!is_local()) port_flush_output();
}

}  // namespace zolt
