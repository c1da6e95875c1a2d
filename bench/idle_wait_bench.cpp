// A door waiting for a key, on the real clock, for ZOLT_IDLE_BENCH_SECONDS
// (default 10). Two forms: the bare idle loop (idle_tick on every pass, as
// the key wait does), and the door's own get_key on an active door with its
// status line, answered by a key typed when the time is up. Both report the
// processor time used and how often the wait woke up.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

#include "door/ansi_emulator.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/keyboard.h"
#include "serial/serial_layer.h"
#include "support/fake_system.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/shared_utilities.h"
#include "util/tick_timer.h"

namespace zolt {
namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int wait_seconds() {
  const char* s = std::getenv("ZOLT_IDLE_BENCH_SECONDS");
  int n = s ? std::atoi(s) : 10;
  return n > 0 ? n : 10;
}

// The figures of a wait of `seconds` that used `cpu` seconds of processor
// time, beside the "wakeups" counted in it.
void report_wait(benchmark::State& state, int seconds, double cpu) {
  state.counters["seconds_waited"] = seconds;
  state.counters["cpu_ms"] = cpu * 1000;
  state.counters["cpu_percent_of_core"] = cpu * 100 / seconds;
  state.counters["wakeups_per_second"] = state.counters["wakeups"] / seconds;
}

// A FakeSystem on the real clock and environment with the given keyboard, made
// the utilities' system.
struct BenchSystem : testing::FakeSystem<RealClock, RealEnvironment> {
  explicit BenchSystem(Keyboard& keys) {
    system.keyboard = &keys;
    set_util_system(system);
  }
};

void BM_IdleKeyWait(benchmark::State& state) {
  NoKeyboard keyboard;
  BenchSystem bench(keyboard);
  RealClock& clock = bench.clock;
  reset_console_services();
  detect_multitasker();
  const int seconds = wait_seconds();
  double cpu = 0;
  uint64_t passes = 0;
  for (auto _ : state) {
    uint64_t wakeups_before = clock.wakeups();
    double cpu_before = cpu_seconds();
    TickTimer timeout;
    timer_start(timeout, seconds);
    while (!timer_expired(timeout)) {
      if (keyboard.key_pressed()) break;
      idle_tick();
      ++passes;
    }
    cpu += cpu_seconds() - cpu_before;
    state.counters["wakeups"] = static_cast<double>(clock.wakeups() - wakeups_before);
  }
  report_wait(state, seconds, cpu);
  state.counters["passes"] = static_cast<double>(passes);
}

BENCHMARK(BM_IdleKeyWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One key, typed when the timer runs out.
class KeyAfter final : public Keyboard {
 public:
  explicit KeyAfter(const TickTimer& when) : when_(when) {}
  bool key_pressed() override { return !taken_ && timer_expired(when_); }
  uint8_t read_key() override {
    taken_ = true;
    return 'k';
  }

 private:
  const TickTimer& when_;
  bool taken_ = false;
};

void BM_DoorGetKeyWait(benchmark::State& state) {
  TickTimer when;
  KeyAfter keyboard(when);
  BenchSystem bench(keyboard);
  RealClock& clock = bench.clock;
  reset_exit_chain();
  reset_console_services();
  init_serial_drivers(clock, bench.env);
  emulator_attach(bench.screen);
  reset_door_state();
  init_door_layer(bench.system);
  set_active(true);  // a local door: status line and guards at work
  const int seconds = wait_seconds();
  double cpu = 0;
  for (auto _ : state) {
    timer_start(when, seconds);
    uint64_t wakeups_before = clock.wakeups();
    double cpu_before = cpu_seconds();
    benchmark::DoNotOptimize(get_key());
    cpu += cpu_seconds() - cpu_before;
    state.counters["wakeups"] = static_cast<double>(clock.wakeups() - wakeups_before);
  }
  report_wait(state, seconds, cpu);
  set_active(false);
  reset_exit_chain();
}

BENCHMARK(BM_DoorGetKeyWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace zolt
