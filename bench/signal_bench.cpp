// A BBS's signal at the end of a call, on the built program and the zolt.sh
// that its install writes (tests/support/door_module.h plays the BBS's door
// module: zolt.sh on a fresh pty that it keeps open):
//
// - BM_ProgramSignalThroughLoop: SIGHUP to zolt.sh alone, as ENiGMA's door
//   module sends it, at the main menu until the hub has ended (log line,
//   drop file and bulletins written) and until the loop has ended; and
//   while an IGM runs, until the loop has ended. The baseline of the same
//   run: SIGHUP to the hub itself at the main menu, until it has ended.
//   Medians of the iterations; each end is seen on a pidfd at once.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/child_exit.h"
#include "support/door_module.h"
#include "support/installed_board.h"
#include "support/visit_caller.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Waits up to `limit_ms` on `pidfd`; the milliseconds since `from` when it
// ended, or -1.
double ended_after(int pidfd, Clock::time_point from, int limit_ms) {
  pollfd p{pidfd, POLLIN, 0};
  const bool ended = poll(&p, 1, limit_ms) == 1;
  close(pidfd);
  return ended ? ms_since(from) : -1;
}

enum class Sent { ToHubAtMenu, ToLoopAtMenu, ToLoopInIgm };

struct Ends {
  double hub_ms = -1;
  double loop_ms = -1;
};

// Reads the line until `text` has come (in the bytes as sent), for up to
// 10 s.
bool read_until(testing::LineEnd& line, const std::string& text) {
  std::string seen;
  for (const Clock::time_point start = Clock::now(); ms_since(start) < 10000 && !line.ended();) {
    seen += line.receive_some(50);
    if (seen.find(text) != std::string::npos) return true;
    if (seen.size() > 4 * text.size()) seen.erase(0, seen.size() - text.size());
  }
  return false;
}

// One call on the board: zolt.sh started, the call brought to the moment,
// SIGHUP sent; when the hub and the loop ended after it.
std::optional<Ends> one_call(const fs::path& root, Sent sent) {
  testing::LineEnd caller;
  testing::DoorModule module(root);
  if (!module.start(caller) || !read_until(caller, "Where would you like to go")) return std::nullopt;
  if (sent == Sent::ToLoopInIgm) {
    caller.send_bytes("1");
    if (!read_until(caller, "This is the sample IGM")) return std::nullopt;
  }
  const pid_t hub = sent == Sent::ToLoopInIgm ? -1 : module.hub_pid(ZOLT_BINARY);
  const int hub_fd = hub > 0 ? static_cast<int>(syscall(SYS_pidfd_open, hub, 0)) : -1;
  if (sent != Sent::ToLoopInIgm && hub_fd < 0) return std::nullopt;
  const Clock::time_point start = Clock::now();
  if (kill(sent == Sent::ToHubAtMenu ? hub : module.loop_pid(), SIGHUP) != 0) return std::nullopt;
  Ends ends;
  if (hub_fd >= 0) ends.hub_ms = ended_after(hub_fd, start, 10000);
  if (testing::wait_child_exit(module.loop_pid(), 10000)) {
    ends.loop_ms = ms_since(start);
    module.loop_ended();
  }
  return ends;
}

void BM_ProgramSignalThroughLoop(benchmark::State& state) {
  std::random_device random;
  const fs::path root = fs::temp_directory_path() / ("zolt-signal-bench-" + std::to_string(random()));
  if (!testing::install_sample_board(root, 20000).empty()) return state.SkipWithError("no installed board");
  std::vector<double> direct, hub_menu, loop_menu, loop_igm;
  for (auto _ : state) {
    const std::optional<Ends> to_hub = one_call(root, Sent::ToHubAtMenu);
    const std::optional<Ends> at_menu = one_call(root, Sent::ToLoopAtMenu);
    const std::optional<Ends> in_igm = one_call(root, Sent::ToLoopInIgm);
    if (!to_hub || !at_menu || !in_igm || to_hub->hub_ms < 0 || at_menu->hub_ms < 0 || at_menu->loop_ms < 0 ||
        in_igm->loop_ms < 0)
      return state.SkipWithError("a call did not end");
    direct.push_back(to_hub->hub_ms);
    hub_menu.push_back(at_menu->hub_ms);
    loop_menu.push_back(at_menu->loop_ms);
    loop_igm.push_back(in_igm->loop_ms);
    state.SetIterationTime(at_menu->loop_ms / 1000);
  }
  fs::remove_all(root);
  state.counters["hub_direct_ms"] = median(direct);
  state.counters["menu_hub_ms"] = median(hub_menu);
  state.counters["menu_loop_ms"] = median(loop_menu);
  state.counters["igm_loop_ms"] = median(loop_igm);
  state.counters["menu_loop_x_direct"] = median(direct) > 0 ? median(loop_menu) / median(direct) : 0;
}
BENCHMARK(BM_ProgramSignalThroughLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace zolt
