// Runs: ordinary bytes and whole colour sequences that the output path
// takes in one step instead of byte by byte, and the plain-run entry points.
#include "door/output_parts.h"

#include <algorithm>

#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/door_layer.h"
#include "door/door_state.h"
#include "serial/port_ops.h"

namespace zolt {
namespace output {
namespace {

// A line break that a run may hold when `breaks`.
bool is_break(char c, bool breaks) { return breaks && (c == '\r' || c == '\n'); }

// Whether a run may hold line breaks and cross rows: the guards run once
// after the whole run, and the emulator takes its bytes in the window the
// guards of the bytes one by one would have left, since they cannot move
// it.
bool runs_cross_rows() { return status_line_keeps_window(); }

}  // namespace

// The run that starts at `p`: ordinary bytes and whole colour sequences. An
// ordinary byte is one that the interpreter passes as it is and that the
// emulator takes outside any sequence as a glyph (0x20 and above: none of a
// code's ^P, nor ESC, CR, LF, BS, BEL or FF), or a line break (CR, LF) when
// the run may cross rows. The glyphs are counted many at a time.
size_t ordinary_run(const char* p, size_t n) {
  if (!door_layer().output_in_runs) return 0;
  const bool breaks = runs_cross_rows();
  const auto* bytes = reinterpret_cast<const uint8_t*>(p);
  size_t k = 0;
  while (k < n) {
    k += glyph_run_length(bytes + k, n - k);
    if (k == n) break;
    if (is_break(p[k], breaks)) {
      ++k;
    } else if (const size_t len = colour_sequence_length(bytes + k, n - k)) {
      k += len;
    } else {
      break;
    }
  }
  return k;
}

// send_char for each byte of a run: the local screen takes it in one pass
// (glyphs row by row, CR and LF as they come), the guards run once (nothing
// they test can change inside it: no key is read and nothing waits), and
// the caller's queue takes it in one copy. While the guards may still move
// the window, a run holds no line break and goes out in parts that stay on
// the cursor's row.
void send_run(const char* p, size_t n) {
  const bool local = door_state().output_target != OutputTarget::CallerOnly;
  const bool whole = runs_cross_rows();
  while (n > 0) {
    const size_t k = whole || !local ? n : std::min(n, static_cast<size_t>(screen().glyph_room()));
    if (local) show_run(p, k);
    run_guards();
    queue_run(p, k);
    p += k;
    n -= k;
  }
}

}  // namespace output

using namespace output;

void door_write_plain(std::string_view bytes) {
  if (bytes.empty()) return;
  // The parser takes the first byte as a plain character and is then as
  // every later one would leave it.
  parser_takes_plain(bytes[0]);
  send_run(bytes.data(), bytes.size());
}

void door_show_plain(std::string_view bytes) {
  if (bytes.empty()) return;
  parser_takes_plain(bytes[0]);
  if (door_state().output_target != OutputTarget::CallerOnly) show_run(bytes.data(), bytes.size());
}

void door_send_plain(std::string_view bytes) {
  if (!bytes.empty()) queue_run(bytes.data(), bytes.size());
}

void door_send_plain_at_end(std::string_view bytes) {
  if (!bytes.empty() && !to_caller_off()) port_send_run({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

void set_output_in_runs(bool on) { door_layer().output_in_runs = on; }
bool output_in_runs() { return door_layer().output_in_runs; }

}  // namespace zolt
