// A door waiting for a key that never comes: idle_tick on every pass of the
// wait, as the key wait does, on the real clock, until a keyboard time-out
// on the tick timer. Reports the processor time used and how often the wait
// woke up. ZOLT_IDLE_BENCH_SECONDS sets the length of the wait (default 10).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "util/console_services.h"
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

void BM_IdleKeyWait(benchmark::State& state) {
  RealClock clock;
  NoKeyboard keyboard;
  TextScreen screen;
  RecordingFrontEnd front;
  Host host;
  host.clock = &clock;
  host.keyboard = &keyboard;
  host.screen = &screen;
  host.front = &front;
  set_util_host(host);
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
  state.counters["seconds_waited"] = seconds;
  state.counters["cpu_ms"] = cpu * 1000;
  state.counters["cpu_percent_of_core"] = cpu * 100 / seconds;
  state.counters["wakeups_per_second"] = state.counters["wakeups"] / seconds;
  state.counters["passes"] = static_cast<double>(passes);
}

BENCHMARK(BM_IdleKeyWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace zolt
