// The door's output path end to end: door_write of texts full of colour and
// cursor codes and host colour codes, through the host link's character hook, the code
// interpreter, the call guards, the local ANSI emulator and a memory port,
// with the door active with a caller on the real clock. Reports the text bytes
// written per second; the caller's side is emptied between iterations.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_door.h"
#include "door/ansi_emulator.h"
#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "hostlink/host_codes.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/dos/dos_view.h"
#include "platform/environment.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "platform/text_screen.h"
#include "serial/port_ops.h"
#include "serial/serial_layer.h"
#include "support/door_setup.h"
#include "support/draining_caller.h"
#include "support/memory_connection.h"
#include "support/tcp_test_peer.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/shared_utilities.h"

namespace zolt {
namespace {

// A screenful of texts as the hub writes them: coloured menu lines with
// positioned columns, host-coloured names, plain words and line breaks.
std::vector<std::string> menu_texts() {
  std::vector<std::string> texts;
  for (int row = 1; row <= 22; ++row) {
    std::string r = std::to_string(row < 10 ? row : row % 10);
    texts.push_back(ctl("^PY") + (row < 10 ? "0" : "") + std::to_string(row) + ctl("^PX02^PC0A(^PF") + r + r +
                    ctl("^PC0A) ^PC0F`") + r + ctl("Legend of the Red Dragon ^PB1^PF") +
                    std::string(1, "0123456789ABCDEF"[row % 16]) + "IGM number " + r + ctl("^PB0^PX50^PC03Used `2") +
                    r + ctl("0 times^PC07\r\n"));
    texts.push_back("`7Plain words of a text line that the door writes without codes, " +
                    std::string("then a few more words.\r\n"));
    texts.push_back(ctl("^PC1E Title bar ^PC8Cblinking ^PC07^PX70^PY") + (row < 10 ? "0" : "") + std::to_string(row) +
                    ctl("`3end`0^PC07\r\n"));
  }
  return texts;
}

// The door on a memory line that the benchmark plays the caller through,
// or on the line `factory` opens.
struct Door : bench::BenchDoor {
  MemoryConnection caller;
  explicit Door(ConnectionFactory factory = {})
      : BenchDoor(factory ? std::move(factory)
                          : ConnectionFactory([this](const std::string&, std::string&) -> std::unique_ptr<Connection> {
                              return std::make_unique<MemoryConnection>(caller);
                            })) {}
};

void run_output(benchmark::State& state, const std::vector<std::string>& texts, bool hook) {
  Door door;
  door.open();
  if (hook) door_state().character_hook = host_character_hook();
  if (port_status() != 0) {
    state.SkipWithError("the memory port did not open");
    return;
  }
  size_t text_bytes = 0;
  for (const std::string& t : texts) text_bytes += t.size();
  size_t sent = 0;
  for (auto _ : state) {
    for (const std::string& t : texts) door_write(t);
    // What the line took is the caller's; the queue is sent on.
    port_drain();
    sent += door.caller.take_written().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * text_bytes));
  state.counters["caller_bytes_per_text_byte"] =
      static_cast<double>(sent) / static_cast<double>(static_cast<size_t>(state.iterations()) * text_bytes);
}

void BM_DoorWriteCodes(benchmark::State& state) { run_output(state, menu_texts(), true); }
BENCHMARK(BM_DoorWriteCodes);

// The same path for texts without any code, for comparison.
void BM_DoorWritePlain(benchmark::State& state) {
  std::vector<std::string> texts(60, "Plain words of a text line that the door writes without any code.\r\n");
  run_output(state, texts, false);
}
BENCHMARK(BM_DoorWritePlain);

// The same texts to a caller on a loopback TCP line that takes everything
// in a thread of its own: the door's bytes per second as a socket takes them.
void run_output_tcp(benchmark::State& state, const std::vector<std::string>& texts, bool hook) {
  const int port = testing::free_tcp_port();
  size_t text_bytes = 0;
  for (const std::string& t : texts) text_bytes += t.size();
  uint64_t received = 0;
  {
    testing::DrainingCaller caller(port);
    Door door(open_connection);
    door.env.vars["ZOLT_COM1"] = "tcp:127.0.0.1:" + std::to_string(port);
    if (!door.open()) {
      state.SkipWithError("the loopback line did not open");
      return;
    }
    if (hook) door_state().character_hook = host_character_hook();
    for (auto _ : state)
      for (const std::string& t : texts) door_write(t);
    port_close();
    received = caller.finish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<size_t>(state.iterations()) * text_bytes));
  state.counters["caller_bytes_per_text_byte"] =
      static_cast<double>(received) / static_cast<double>(static_cast<size_t>(state.iterations()) * text_bytes);
}

void BM_DoorWriteCodesTcp(benchmark::State& state) { run_output_tcp(state, menu_texts(), true); }
BENCHMARK(BM_DoorWriteCodesTcp)->UseRealTime();

void BM_DoorWritePlainTcp(benchmark::State& state) {
  std::vector<std::string> texts(60, "Plain words of a text line that the door writes without any code.\r\n");
  run_output_tcp(state, texts, false);
}
BENCHMARK(BM_DoorWritePlainTcp)->UseRealTime();

}  // namespace
}  // namespace zolt
