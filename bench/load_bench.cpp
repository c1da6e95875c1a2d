// The built program under the loads of a busy board, over loopback TCP,
// each figure beside a yardstick of the same run:
//
// - BM_ProgramHangUpToExit: the caller hangs up while the main menu waits
//   for a key, until the process has ended (its log line, drop file and
//   bulletins written); headless (no screen drawn) and with the sysop's
//   screen drawn on a terminal, where the stop waits for the sysop's eyes.
// - BM_ProgramVisitsUnderLoad: N callers at once, each looping a visit (the
//   main menu, the information menu, the top-ten bulletin, back, Q) on a
//   node of its own. The doors are started as a BBS starts them: a small
//   single-threaded listener (DoorSpawner, forked before the callers'
//   threads) accepts each call on the node's port and starts the door with
//   the socket handed over (fd:3); the callers only dial. Figures: visits a
//   second; p50/p99 from the caller's connect to the whole main menu, to the
//   line's end as the caller sees it (the door hung up), and to the door's
//   end (the listener reaped it: the node is free); the doors' processor
//   time a visit (wait4 in the listener), and that against a lone caller's
//   measured earlier in the same run; the listener's own processor time a
//   visit; p50/p99 of the listener's start of a door (vfork to exec).
// - BM_ProgramStartLongList: start to the whole main menu on a board in use
//   whose hub list holds 1,000 to 1,000,000 lines (the call handed over as
//   fd:3, so no dialling is timed), against a bare process
//   start (/bin/true) in the same run; the peak resident memory of the
//   program at the main menu.
// - BM_ProgramStartCrowded: start to the whole main menu on a board in use
//   whose LORD directory holds 10,000 other files, against the same start
//   on a board with 10 (the plain start), each iteration one of each and a
//   /bin/true; peak resident memory of each at the main menu. With
//   ZOLT_BENCH_BASELINE naming another build of the program, that build's
//   start on the crowded board too (`before_x_plain`).
//
// Every wait sleeps: a child's end is waited for on its pidfd, the
// callers' bytes in poll(). ZOLT_LOAD_SECONDS sets each load's length
// (default 10).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "door_spawner.h"
#include "program_run.h"
#include "sample_lord.h"
#include "support/board_files.h"
#include "support/child_exit.h"
#include "support/exec_child.h"
#include "support/tcp_test_peer.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using bench::Board;
using bench::Caller;
using bench::Clock;
using bench::ms_since;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

int load_seconds() {
  const char* s = getenv("ZOLT_LOAD_SECONDS");
  return s && atoi(s) > 0 ? atoi(s) : 10;
}

// A child started by posix_spawn (safe beside the callers' threads), and
// its resource use once it has ended.
class Child {
 public:
  struct Setup {
    std::vector<std::string> args;  // args[0] is the program
    std::map<std::string, std::string> env;
    std::string stdin_path = "/dev/null";
    std::string output_path = "/dev/null";
    int line_fd = -1;  // handed over as descriptor 3
    std::string tty;   // a terminal for 0, 1 and 2 (the child's own session)
  };

  bool start(const Setup& s) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!s.tty.empty()) {
      // A session of its own whose controlling terminal the tty becomes.
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
      posix_spawn_file_actions_addopen(&actions, 0, s.tty.c_str(), O_RDWR, 0);
      posix_spawn_file_actions_adddup2(&actions, 0, 1);
      posix_spawn_file_actions_adddup2(&actions, 0, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, s.stdin_path.c_str(), O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, s.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (s.line_fd >= 0) posix_spawn_file_actions_adddup2(&actions, s.line_fd, 3);
    const testing::ExecVectors vectors(s.args[0], std::vector<std::string>(s.args.begin() + 1, s.args.end()), s.env);
    const int rc = posix_spawn(&pid_, s.args[0].c_str(), &actions, &attr, vectors.argv(), vectors.envp());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  // The exit code once the child has ended within `limit_ms` (128 + the
  // signal that ended it), or -1 when it did not (it is then killed); the
  // wait sleeps (wait_child_exit).
  int wait_exit(int limit_ms) {
    rusage usage{};
    std::optional<int> code = testing::wait_child_exit(pid_, limit_ms, &usage);
    if (!code) {
      kill(pid_, SIGKILL);
      int status = 0;
      wait4(pid_, &status, 0, &usage);
    }
    cpu_ms_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    pid_ = -1;
    return code.value_or(-1);
  }

  ~Child() {
    if (pid_ > 0) wait_exit(0);
  }
  double cpu_ms() const { return cpu_ms_; }
  // The peak resident memory of the running program so far (VmHWM: its
  // own, from its exec on), in kilobytes.
  long peak_rss_kb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }

 private:
  pid_t pid_ = -1;
  double cpu_ms_ = 0;
};

constexpr std::string_view kMainMenuEnd = "] :";

// ---- Hang-up to exit ---------------------------------------------------------

// A terminal for the door's sysop screen, its output taken and thrown away
// so that drawing never blocks.
class DrainedTerminal {
 public:
  DrainedTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!done_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(master_, buffer, sizeof buffer) <= 0) poll(nullptr, 0, 10);
      }
    });
  }
  ~DrainedTerminal() {
    done_ = true;
    reader_.join();
    if (master_ >= 0) close(master_);
  }
  DrainedTerminal(const DrainedTerminal&) = delete;
  DrainedTerminal& operator=(const DrainedTerminal&) = delete;
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
  std::atomic<bool> done_{false};
  std::thread reader_;
};

void BM_ProgramHangUpToExit(benchmark::State& state) {
  const bool screen = state.range(0) != 0;
  Board board("hangup");
  if (!board.make(150, 200)) return state.SkipWithError("no sample board");
  std::vector<double> exit_ms;
  for (auto _ : state) {
    board.give_the_call_time(1);
    const int port = testing::free_tcp_port();
    Child::Setup s;
    s.args = {ZOLT_BINARY, "/N1", "/PC:\\LORD"};
    s.env = testing::board_environment(board.root, "tcp:127.0.0.1:" + std::to_string(port));
    std::unique_ptr<DrainedTerminal> terminal;
    if (screen) {
      terminal = std::make_unique<DrainedTerminal>();
      s.tty = terminal->path();
      s.env["ZOLT_CONSOLE"] = "tty";
      s.env["TERM"] = "xterm";
    }
    Child door;
    Caller caller;
    if (!door.start(s) || !caller.dial(port) || !caller.read_until(kMainMenuEnd))
      return state.SkipWithError("no main menu");
    poll(nullptr, 0, 50);  // the door waits for a key now
    const auto start = Clock::now();
    caller.hang_up();
    const int code = door.wait_exit(30000);
    const double ms = ms_since(start);
    if (code != 0) return state.SkipWithError("the door did not end by itself");
    state.SetIterationTime(ms / 1000);
    exit_ms.push_back(ms);
  }
  state.counters["exit_ms_median"] = percentile(exit_ms, 0.5);
  state.counters["exit_ms_max"] = percentile(exit_ms, 1.0);
}
BENCHMARK(BM_ProgramHangUpToExit)
    ->ArgName("screen")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- Callers at once -----------------------------------------------------------

struct VisitFigures {
  std::vector<double> spawn_ms;  // the listener's posix_spawn of the door, until it returned
  std::vector<double> to_menu_ms;
  std::vector<double> hang_up_ms;  // connect to the line's end, as the caller sees it
  std::vector<double> visit_ms;    // connect to the door's end, reaped by the listener
  double cpu_ms = 0;
  int visits = 0;
  int failures = 0;
};

// One caller's visits on `node` until `until`. A visit whose door never
// reported its end ends the node's visits (a late report would be taken
// for the next visit's).
void visit_loop(const Board& board, bench::DoorSpawner& doors, int node, Clock::time_point until, VisitFigures& out) {
  while (Clock::now() < until) {
    board.give_the_call_time(node);
    const auto start = Clock::now();
    Caller caller;
    if (!caller.dial(doors.port(node))) {
      ++out.failures;
      continue;
    }
    bool ok = caller.read_until(kMainMenuEnd);
    const double to_menu = ms_since(start);
    ok = ok && caller.send("I") && caller.read_until("What would you like to do") && caller.send("1") &&
         caller.read_until("<PAUSE>") && caller.send(" ") && caller.read_until("What would you like to do") &&
         caller.send("R") && caller.read_until(kMainMenuEnd) && caller.send("Q") && caller.read_to_end();
    const double hang_up = ms_since(start);
    caller.hang_up();
    const std::optional<bench::DoorEnd> end = doors.wait_end(node, 30000);
    if (!end) {
      ++out.failures;
      return;
    }
    if (!ok || end->exit_code != 0) {
      ++out.failures;
      continue;
    }
    const Clock::time_point ended{std::chrono::nanoseconds(end->ended_ns)};
    out.spawn_ms.push_back(static_cast<double>(end->spawn_us) / 1000);
    out.to_menu_ms.push_back(to_menu);
    out.hang_up_ms.push_back(hang_up);
    out.visit_ms.push_back(std::chrono::duration<double, std::milli>(ended - start).count());
    out.cpu_ms += static_cast<double>(end->cpu_us) / 1000;
    ++out.visits;
  }
}

// A lone caller's processor time a visit, from the first load of the run.
double g_lone_cpu_ms = 0;

void BM_ProgramVisitsUnderLoad(benchmark::State& state) {
  const int callers = static_cast<int>(state.range(0));
  const int listeners = static_cast<int>(state.range(1));
  Board board("load");
  if (!board.make(150, 200)) return state.SkipWithError("no sample board");
  for (auto _ : state) {
    bench::DoorSpawner doors;
    if (!doors.start(ZOLT_BINARY, {"/PC:\\LORD"}, testing::board_environment(board.root, "fd:3"), callers, listeners))
      return state.SkipWithError("no listener (it is forked before any thread)");
    // Visits of a tenth of a second first: the board's first start moves
    // the places; then it is in use.
    {
      VisitFigures warm;
      visit_loop(board, doors, 1, Clock::now() + std::chrono::milliseconds(100), warm);
    }
    std::vector<VisitFigures> figures(static_cast<size_t>(callers));
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(load_seconds());
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
      threads.emplace_back(visit_loop, std::cref(board), std::ref(doors), i + 1, until,
                           std::ref(figures[static_cast<size_t>(i)]));
    for (std::thread& t : threads) t.join();
    const double seconds = ms_since(start) / 1000;
    VisitFigures all;
    for (const VisitFigures& f : figures) {
      all.spawn_ms.insert(all.spawn_ms.end(), f.spawn_ms.begin(), f.spawn_ms.end());
      all.to_menu_ms.insert(all.to_menu_ms.end(), f.to_menu_ms.begin(), f.to_menu_ms.end());
      all.hang_up_ms.insert(all.hang_up_ms.end(), f.hang_up_ms.begin(), f.hang_up_ms.end());
      all.visit_ms.insert(all.visit_ms.end(), f.visit_ms.begin(), f.visit_ms.end());
      all.cpu_ms += f.cpu_ms;
      all.visits += f.visits;
      all.failures += f.failures;
    }
    // The listener's time includes the warm-up's few starts: a bound from above.
    const double listener_ms = static_cast<double>(doors.stop()) / 1000;
    state.SetIterationTime(seconds);
    const double cpu_per_visit = all.visits > 0 ? all.cpu_ms / all.visits : 0;
    if (callers == 1) g_lone_cpu_ms = cpu_per_visit;
    state.counters["visits_per_s"] = all.visits / seconds;
    state.counters["spawn_p50_ms"] = percentile(all.spawn_ms, 0.5);
    state.counters["spawn_p99_ms"] = percentile(all.spawn_ms, 0.99);
    state.counters["to_menu_p50_ms"] = percentile(all.to_menu_ms, 0.5);
    state.counters["to_menu_p99_ms"] = percentile(all.to_menu_ms, 0.99);
    state.counters["hang_up_p50_ms"] = percentile(all.hang_up_ms, 0.5);
    state.counters["hang_up_p99_ms"] = percentile(all.hang_up_ms, 0.99);
    state.counters["visit_p50_ms"] = percentile(all.visit_ms, 0.5);
    state.counters["visit_p99_ms"] = percentile(all.visit_ms, 0.99);
    state.counters["cpu_ms_per_visit"] = cpu_per_visit;
    if (g_lone_cpu_ms > 0) state.counters["cpu_x_lone_caller"] = cpu_per_visit / g_lone_cpu_ms;
    state.counters["listener_cpu_ms_per_visit"] = all.visits > 0 ? listener_ms / all.visits : 0;
    state.counters["failed_visits"] = all.failures;
  }
}
BENCHMARK(BM_ProgramVisitsUnderLoad)
    ->ArgNames({"callers", "listeners"})
    ->Args({1, 1})
    ->Args({50, 50})
    ->Args({200, 200})
    ->Args({200, 1})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// ---- Starts with long lists ----------------------------------------------------

// Milliseconds from the spawn of /bin/true to its end, seen on its pidfd.
double bare_start_ms() {
  Child::Setup s;
  s.args = {"/bin/true"};
  Child child;
  const auto start = Clock::now();
  if (!child.start(s)) return 0;
  child.wait_exit(10000);
  return ms_since(start);
}

// Milliseconds from the spawn of `program` (the call made before and
// handed over as fd:3, as a BBS hands it over) to the whole main menu; 0
// when the menu did not come. The peak memory at the menu goes to
// `peak_kb`.
double handed_start_ms(const Board& board, const std::string& program, int listener, int port, long& peak_kb) {
  board.give_the_call_time(1);
  Child::Setup s;
  s.args = {program, "/N1", "/PC:\\LORD"};
  s.env = testing::board_environment(board.root, "fd:3");
  Caller caller;
  s.line_fd = caller.dial(port) ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  Child door;
  const auto start = Clock::now();
  const bool started = s.line_fd >= 0 && door.start(s);
  if (s.line_fd >= 0) close(s.line_fd);
  if (!started || !caller.read_until(kMainMenuEnd)) return 0;
  const double ms = ms_since(start);
  peak_kb = std::max(peak_kb, door.peak_rss_kb());
  caller.send("Q");
  door.wait_exit(30000);
  return ms;
}

void BM_ProgramStartLongList(benchmark::State& state) {
  const int64_t lines = state.range(0);
  Board board("longlist");
  if (!board.make(150, 200)) return state.SkipWithError("no sample board");
  // The first start moves LORD's 150 places into the hub's list; the list
  // is then made `lines` long.
  const int port0 = testing::free_tcp_port();
  {
    Child::Setup s;
    s.args = {ZOLT_BINARY, "/N1", "/PC:\\LORD"};
    s.env = testing::board_environment(board.root, "tcp:127.0.0.1:" + std::to_string(port0));
    Child door;
    Caller caller;
    if (!door.start(s) || !caller.dial(port0) || !caller.read_until(kMainMenuEnd))
      return state.SkipWithError("no main menu");
    caller.send("Q");
    door.wait_exit(30000);
  }
  {
    std::ofstream zlt(board.root / "ZOLT" / "3RDPARTY.ZLT", std::ios::binary | std::ios::app);
    std::string block;
    int64_t have = 300;
    for (int64_t n = 0; have < lines; ++n, have += 2) {
      block += "C:\\DOORS\\MORE" + std::to_string(n) + ".BAT *\r\n`2More place " + std::to_string(n) + "\r\n";
      if (block.size() > (1u << 20)) {
        zlt << block;
        block.clear();
      }
    }
    zlt << block;
  }
  // A board in use: the list was changed a while ago, and the start after
  // that change has kept its count (a count is kept for a list settled
  // two seconds).
  poll(nullptr, 0, 2500);
  {
    board.give_the_call_time(1);
    const int port = testing::free_tcp_port();
    Child::Setup s;
    s.args = {ZOLT_BINARY, "/N1", "/PC:\\LORD"};
    s.env = testing::board_environment(board.root, "tcp:127.0.0.1:" + std::to_string(port));
    Child door;
    Caller caller;
    if (!door.start(s) || !caller.dial(port) || !caller.read_until(kMainMenuEnd))
      return state.SkipWithError("no main menu");
    caller.send("Q");
    door.wait_exit(30000);
  }
  std::vector<double> door_ms, bare_ms, ratio;
  long peak_kb = 0;
  // The call is made before the start and handed over (fd:3), as a BBS
  // hands it over, so that the time is the program's alone.
  int port = 0;
  const int listener = testing::listen_loopback(port);
  if (listener < 0) return state.SkipWithError("no listener");
  for (auto _ : state) {
    const double ms = handed_start_ms(board, ZOLT_BINARY, listener, port, peak_kb);
    if (ms <= 0) return state.SkipWithError("no main menu");
    const double bare = bare_start_ms();
    door_ms.push_back(ms);
    bare_ms.push_back(bare);
    ratio.push_back(bare > 0 ? ms / bare : 0);
    state.SetIterationTime(ms / 1000);
  }
  close(listener);
  state.counters["start_ms"] = percentile(door_ms, 0.5);
  state.counters["bare_ms"] = percentile(bare_ms, 0.5);
  state.counters["start_x_bare"] = percentile(ratio, 0.5);
  state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024.0;
}
BENCHMARK(BM_ProgramStartLongList)
    ->ArgName("lines")
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// ---- Starts with a crowded LORD directory -------------------------------------

// A start on node 1 to the whole main menu, then Q, the call on a loopback
// TCP listener of the program's own; true when the menu came.
bool start_and_quit(const Board& board) {
  board.give_the_call_time(1);
  const int port = testing::free_tcp_port();
  Child::Setup s;
  s.args = {ZOLT_BINARY, "/N1", "/PC:\\LORD"};
  s.env = testing::board_environment(board.root, "tcp:127.0.0.1:" + std::to_string(port));
  Child door;
  Caller caller;
  if (!door.start(s) || !caller.dial(port) || !caller.read_until(kMainMenuEnd)) return false;
  caller.send("Q");
  return door.wait_exit(30000) == 0;
}

void BM_ProgramStartCrowded(benchmark::State& state) {
  Board plain("plainlord");
  Board crowded("crowdedlord");
  for (auto [board, others] : {std::pair{&plain, 10}, std::pair{&crowded, 10000}}) {
    if (!board->make(150, 200)) return state.SkipWithError("no sample board");
    for (int i = 0; i < others; ++i) std::ofstream(board->root / "LORD" / ("OTHER" + std::to_string(i) + ".TXT"));
    // The first start moves LORD's places into the hub's list.
    if (!start_and_quit(*board)) return state.SkipWithError("no main menu");
  }
  // A board in use: LORD's directory and the lists unchanged for two
  // seconds when a start reads them, so that it leaves its record of LORD's
  // directory and the list's count for the starts measured.
  poll(nullptr, 0, 2500);
  for (const Board* board : {&plain, &crowded})
    if (!start_and_quit(*board)) return state.SkipWithError("no main menu");
  if (!fs::exists(crowded.root / "ZOLT" / "LORDDIR.ZLT"))
    return state.SkipWithError("the start left no record of LORD's directory");
  const char* baseline = getenv("ZOLT_BENCH_BASELINE");
  std::vector<double> plain_ms, crowded_ms, bare_ms, x_plain, before_x_plain;
  long plain_kb = 0, crowded_kb = 0, before_kb = 0;
  int port = 0;
  const int listener = testing::listen_loopback(port);
  if (listener < 0) return state.SkipWithError("no listener");
  for (auto _ : state) {
    const double p = handed_start_ms(plain, ZOLT_BINARY, listener, port, plain_kb);
    const double c = handed_start_ms(crowded, ZOLT_BINARY, listener, port, crowded_kb);
    if (p <= 0 || c <= 0) {
      close(listener);
      return state.SkipWithError("no main menu");
    }
    if (baseline) {
      const double b = handed_start_ms(crowded, baseline, listener, port, before_kb);
      if (b > 0) before_x_plain.push_back(b / p);
    }
    plain_ms.push_back(p);
    crowded_ms.push_back(c);
    bare_ms.push_back(bare_start_ms());
    x_plain.push_back(c / p);
    state.SetIterationTime(c / 1000);
  }
  close(listener);
  const double bare = percentile(bare_ms, 0.5);
  state.counters["plain_ms"] = percentile(plain_ms, 0.5);
  state.counters["crowded_ms"] = percentile(crowded_ms, 0.5);
  state.counters["bare_ms"] = bare;
  state.counters["crowded_x_plain"] = percentile(x_plain, 0.5);
  if (bare > 0) {
    state.counters["plain_x_bare"] = percentile(plain_ms, 0.5) / bare;
    state.counters["crowded_x_bare"] = percentile(crowded_ms, 0.5) / bare;
  }
  state.counters["plain_peak_rss_mb"] = static_cast<double>(plain_kb) / 1024.0;
  state.counters["crowded_peak_rss_mb"] = static_cast<double>(crowded_kb) / 1024.0;
  if (!before_x_plain.empty()) {
    state.counters["before_x_plain"] = percentile(before_x_plain, 0.5);
    state.counters["before_peak_rss_mb"] = static_cast<double>(before_kb) / 1024.0;
  }
}
BENCHMARK(BM_ProgramStartCrowded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace zolt
