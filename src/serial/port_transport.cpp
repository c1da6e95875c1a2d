#include "serial/port_transport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/stop_signals.h"
#include "serial/port_status.h"
#include "util/local_console.h"
#include "util/tick_timer.h"

namespace zolt {

namespace {

constexpr size_t kMinQueueSize = 16;
constexpr size_t kMaxQueueSize = 65536;
// A wait sleeps at most one tick at a time, so a time-out is seen promptly
// even when the handle never becomes readable.
constexpr int kWaitSliceMs = 55;
// How long a close waits for the caller to take the last bytes.
constexpr int kCloseDrainMs = 2000;
constexpr int kCloseSliceMs = 10;

size_t queue_size(int requested) {
  if (requested <= 0) return kDefaultQueueSize;
  return std::clamp(static_cast<size_t>(requested), kMinQueueSize, kMaxQueueSize);
}

}  // namespace

size_t drain_threshold(const SerialPort& port) { return std::max<size_t>(1, port.tx.capacity() / 2); }

// A stop from outside (SIGTERM, SIGINT) ends the call at once: what the
// caller has not taken yet is not waited for.
bool stopping() { return stop_signal_received() != 0; }

int32_t ticks_between(int32_t start, int32_t now) {
  int32_t d = now - start;
  return d < 0 ? d + kTicksPerDay : d;
}

uint16_t connect_port(SerialPort& port, int rx_size, int tx_size) {
  SerialLayer& s = serial_layer();
  std::string variable = "ZOLT_COM" + std::to_string(port.index + 1);
  std::optional<std::string> line = s.env ? s.env->get(variable) : std::nullopt;
  const bool named = line && !line->empty();
  if (!named) line = "/dev/ttyS" + std::to_string(port.index);
  if (line->rfind("tcp:", 0) == 0) {
    // A listening line may wait long for its caller: the sysop's screen says so.
    local_stdout_line("Waiting for a caller on " + *line);
    show_local_screen();
  }
  std::string error;
  std::unique_ptr<Connection> conn = s.factory ? s.factory(*line, error) : nullptr;
  if (!conn) {
    s.error_text = variable + ": " + (error.empty() ? *line + ": cannot open" : error);
    // COM n comes from line 9 of the drop file; an unset variable is a
    // likely mistake of its own.
    if (!named) s.error_text += " (" + variable + " is not set: it names the caller's line)";
    return kPortOpenFailed;
  }
  port.conn = std::move(conn);
  port.rx.reset(queue_size(rx_size));
  port.tx.reset(std::max(queue_size(tx_size), std::min(port.conn->output_gathering(), kMaxQueueSize)));
  port.stalled = false;
  return kPortOk;
}

void disconnect_port(SerialPort& port) {
  if (port.conn && !port.stalled) {
    Clock* clock = serial_layer().clock;
    drain_transmit(port);
    for (int waited = 0; !port.tx.empty() && clock && waited < kCloseDrainMs && !stopping(); waited += kCloseSliceMs) {
      clock->wait(kCloseSliceMs, {});
      drain_transmit(port);
    }
  }
  port.conn.reset();
  port.rx.reset(0);
  port.tx.reset(0);
  port.open = false;
}

namespace {

// The bytes just read into the receive queue: a stop key among them
// discards what waits for the line and holds later output back.
void watch_for_stop(SerialPort& port, std::span<const uint8_t> read) {
  if (port.stop_keys.empty() || port.output_stopped) return;
  for (char key : port.stop_keys) {
    if (std::memchr(read.data(), key, read.size()) == nullptr) continue;
    port.output_stopped = true;
    port.tx.clear();
    port.conn->discard_output();
    return;
  }
}

size_t read_into_queue(SerialPort& port) {
  std::span<uint8_t> room = port.rx.back_span();
  if (room.empty()) return 0;
  const size_t n = port.conn->read_some(room);
  port.rx.commit(n);
  watch_for_stop(port, room.first(n));
  return n == room.size() ? n : 0;
}

// Runs the watch's woke, which may end the program; a wait for the line
// entered from it does not wait (see wait_for_line).
void run_watch(SerialLayer& s) {
  if (!s.line_wait_watch.woke || s.in_line_wait_watch) return;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{s.in_line_wait_watch};
  s.in_line_wait_watch = true;
  s.line_wait_watch.woke();
}

// Sleeps on the line's writability, and on the watch's handle, and drains
// until `done` holds, the caller hangs up or the output is stopped; the
// line counts as gone once it has taken nothing for the stall limit.
// The watch runs after every sleep. A wait entered from the watch (the
// output of a sysop key's stop) drains what the line takes now and goes
// on: the wait it interrupted is still waiting for the same line.
template <typename Done>
void wait_for_line(SerialPort& port, Done done) {
  if (port.stalled) return;
  drain_and_look(port);
  SerialLayer& s = serial_layer();
  Clock* clock = s.clock;
  if (!clock || s.in_line_wait_watch) return;
  const LineWaitWatch& watch = s.line_wait_watch;
  int32_t since = clock->bios_ticks();
  const auto limit = static_cast<int32_t>(int64_t{serial_layer().stall_seconds} * kTicksPerDay / 86400);
  while (!done() && !port.output_stopped && !port.conn->hung_up() && !stopping()) {
    const int slice = watch.due_ms ? std::clamp(watch.due_ms(), 1, kWaitSliceMs) : kWaitSliceMs;
    const std::array<int, 1> watched{watch.handle ? watch.handle() : -1};
    clock->wait_writable(slice, port.conn->write_handle(), watched);
    size_t before = port.tx.size();
    drain_and_look(port);
    int32_t now = clock->bios_ticks();
    if (port.tx.size() < before)
      since = now;
    else if (ticks_between(since, now) >= limit) {
      // A caller who takes nothing for this long is gone: what waits is
      // dropped and the line reports no carrier, so the door ends the run
      // at once instead of waiting again for every later byte.
      port.stalled = true;
      port.tx.clear();
      return;
    }
    run_watch(s);
  }
}

}  // namespace

void receive_available(SerialPort& port) {
  // A read that filled the piece up to the ring's end may have left more.
  if (read_into_queue(port) > 0 && !port.rx.full()) read_into_queue(port);
}

void look_for_keys(SerialPort& port) {
  port.queued_since_look = 0;
  receive_available(port);
}

void drain_transmit(SerialPort& port) {
  if (port.output_stopped) port.tx.clear();
  while (!port.tx.empty()) {
    std::span<const uint8_t> run = port.tx.front_span();
    size_t n = port.conn->write_some(run);
    port.tx.consume(n);
    if (n == 0) break;
  }
  if (!port.tx.empty() && port.conn->hung_up()) port.tx.clear();
}

void drain_and_look(SerialPort& port) {
  // While stop keys are set the keys come first: one that has come
  // discards what would go now. Otherwise what waits is written before a
  // read that may find the caller gone.
  const bool keys_first = !port.stop_keys.empty();
  if (keys_first) look_for_keys(port);
  drain_transmit(port);
  if (!keys_first) look_for_keys(port);
}

void wait_for_transmit_room(SerialPort& port) {
  wait_for_line(port, [&port] { return !port.tx.full(); });
}

void wait_for_transmit_empty(SerialPort& port) {
  wait_for_line(port, [&port] { return port.tx.empty(); });
}

bool wait_for_byte(SerialPort& port, int32_t ticks) {
  Clock& clock = *serial_layer().clock;
  const int32_t start = clock.bios_ticks();
  for (;;) {
    if (!port.rx.empty()) return true;
    drain_and_look(port);
    if (!port.rx.empty()) return true;
    if (port.conn->hung_up()) return false;
    int slice = kWaitSliceMs;
    if (ticks >= 0) {
      int32_t elapsed = ticks_between(start, clock.bios_ticks());
      if (elapsed >= ticks) return false;
      slice = std::clamp(ms_from_ticks(ticks - elapsed), 1, kWaitSliceMs);
    }
    std::array<int, 1> handle{port.conn->wait_handle()};
    clock.wait(slice, handle);
    port.conn->check_line();
  }
}

}  // namespace zolt
