// The built program itself, started as a BBS starts it and driven over a
// loopback TCP line, measured against a yardstick taken in the same run, so
// that the figures hold as ratios on a machine whose speed drifts:
//
// - BM_ProgramBulletinNonStop: the information menu's paged display of a
//   4 MB ANSI bulletin, answered "=" (non-stop) at the first MORE prompt,
//   until the caller has the pause prompt that follows the file; against a plain sender of the same
//   number of bytes over loopback. Standard input /dev/null, an open pipe or
//   a terminal.
// - BM_ProgramIdleAtMainMenu: one door waiting at the main menu: its
//   wake-ups (voluntary context switches) and processor time a second; and
//   a hundred of them at once, their processor time together.
// - BM_ProgramStart: start to the whole main menu on a board in use (150
//   places, 200 players) against a bare process start (/bin/true); the
//   first start after 148 places were added against the start in use; the
//   peak resident memory at the main menu.
// - BM_ProgramLongLists: a LORD list of 100,000 lines to the main menu, and
//   the bulletins of a 250,000-record ZOLT.DAT written as the player quits.
// - BM_ProgramCtrlCIntoNonStopDisplay: a slow caller's Ctrl-C into the
//   non-stop display of a 200,000-line bulletin: the bytes the door hands
//   the line after it.
//
// ZOLT_IDLE_BENCH_SECONDS shortens the idle measurement (default 5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "sample_lord.h"
#include "support/board_files.h"
#include "support/door_process.h"
#include "support/handed_line.h"
#include "support/tcp_test_peer.h"
#include "support/visit_caller.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using bench::Board;
using bench::Caller;
using bench::Clock;
using bench::ms_since;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr std::string_view kMainMenuEnd = "] :";

// Starts a player run on node 1 with COM1 a TCP listener and standard input
// `stdin_path`; true once the caller has the whole main menu.
bool call_to_main_menu(const fs::path& root, testing::DoorProcess& door, Caller& caller,
                       const std::string& stdin_path = "/dev/null") {
  const int port = testing::free_tcp_port();
  door.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"},
             testing::board_environment(root, "tcp:127.0.0.1:" + std::to_string(port)), (root / "out.txt").string(),
             stdin_path);
  return caller.dial(port) && caller.read_until(kMainMenuEnd);
}

// `bytes` sent over a fresh loopback connection by a plain sender (64 KiB
// writes) and read by a plain receiver: milliseconds until the last byte.
double plain_sender_ms(int64_t bytes) {
  int port = 0;
  int listener = testing::listen_loopback(port);
  if (listener < 0) return 0;
  std::thread sender([listener, bytes] {
    int fd = testing::accept_within(listener, 10000);
    std::vector<char> block(65536, 'x');
    for (int64_t left = bytes; fd >= 0 && left > 0;) {
      ssize_t n = send(fd, block.data(), static_cast<size_t>(std::min<int64_t>(left, 65536)), MSG_NOSIGNAL);
      if (n <= 0) break;
      left -= n;
    }
    if (fd >= 0) close(fd);
  });
  int fd = testing::dial_loopback(port, 10000);
  const auto start = Clock::now();
  std::vector<char> buffer(65536);
  for (int64_t got = 0; fd >= 0 && got < bytes;) {
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    got += n;
  }
  const double ms = ms_since(start);
  if (fd >= 0) close(fd);
  sender.join();
  close(listener);
  return ms;
}

// What standard input is for the door.
enum class Input { DevNull, Pipe, Terminal };

// Standard input as the benchmark holds it open: the path the door opens
// and the descriptor that keeps a pipe or terminal alive.
struct HeldInput {
  std::string path = "/dev/null";
  int fd = -1;
  HeldInput(Input kind, const fs::path& dir) {
    if (kind == Input::Pipe) {
      path = (dir / "keys").string();
      mkfifo(path.c_str(), 0600);
      fd = open(path.c_str(), O_RDWR | O_NONBLOCK);  // a writer that never writes
    } else if (kind == Input::Terminal) {
      fd = posix_openpt(O_RDWR | O_NOCTTY);
      if (fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0) path = ptsname(fd);
    }
  }
  ~HeldInput() {
    if (fd >= 0) close(fd);
  }
};

std::string ansi_bulletin(size_t size) {
  std::string big;
  for (int i = 0; big.size() < size; ++i)
    big +=
        "\x1b[1;3" + std::to_string(1 + i % 7) + "m" + std::string(70, static_cast<char>('a' + i % 26)) + "\x1b[0m\r\n";
  return big;
}

void BM_ProgramBulletinNonStop(benchmark::State& state) {
  const Input kind = static_cast<Input>(state.range(0));
  Board board("bulletin");
  if (!board.make(150, 200)) return state.SkipWithError("no sample board");
  const std::string bulletin = ansi_bulletin(4u << 20);
  std::vector<double> door_ms, plain_ms, ratio;
  int64_t bytes = 0;
  for (auto _ : state) {
    // Written again each time: the run's end writes the bulletins anew.
    std::ofstream(board.root / "ZOLT" / "ZOLTLOG1.ANS", std::ios::binary) << bulletin;
    HeldInput input(kind, board.root);
    testing::DoorProcess door;
    Caller caller;
    if (!call_to_main_menu(board.root, door, caller, input.path)) return state.SkipWithError("no main menu");
    caller.send("I");
    if (!caller.read_until("What would you like to do")) return state.SkipWithError("no information menu");
    caller.send("2");
    if (!caller.read_until("MORE")) return state.SkipWithError("no MORE prompt");
    const auto start = Clock::now();
    caller.send("=");
    bytes = caller.bytes_until("<PAUSE>");  // after the file's last byte
    const double ms = ms_since(start);
    if (bytes < 0) return state.SkipWithError("the display did not end");
    state.SetIterationTime(ms / 1000);
    caller.send(" RQ");
    caller.hang_up();
    door.wait_exit();
    const double plain = plain_sender_ms(bytes);
    door_ms.push_back(ms);
    plain_ms.push_back(plain);
    ratio.push_back(plain > 0 ? ms / plain : 0);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["door_ms"] = median(door_ms);
  state.counters["plain_sender_ms"] = median(plain_ms);
  state.counters["x_plain_sender"] = median(ratio);
}
BENCHMARK(BM_ProgramBulletinNonStop)
    ->ArgName("stdin_null0_pipe1_tty2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A caller reading at about 200 KB/s through an 8 KiB receive buffer sends
// Ctrl-C 50 ms into the non-stop display of a 200,000-line bulletin: the
// bytes the door hands the line from then until the pause prompt after the
// display (what sits in the kernel's buffers by then is on its way and is
// not counted; the count starts where the key arrives), and how long the
// caller then waits for the pause prompt.
// The door's socket has the kernel's own buffers, as a BBS leaves them.
void BM_ProgramCtrlCIntoNonStopDisplay(benchmark::State& state) {
  Board board("ctrl-c");
  if (!board.make(150, 200)) return state.SkipWithError("no sample board");
  std::string bulletin;
  for (int i = 0; i < 200000; ++i)
    bulletin += "Line " + std::to_string(i) + " of the bulletin, some words to fill it\r\n";
  std::vector<double> handed, waited;
  for (auto _ : state) {
    std::ofstream(board.root / "ZOLT" / "ZOLTLOG1.ANS", std::ios::binary) << bulletin;
    testing::HandedLine line;
    if (!line.open(8192)) return state.SkipWithError("no line");
    const int fd = line.door_end();
    testing::DoorProcess door;
    door.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, testing::board_environment(board.root, "fd:" + std::to_string(fd)),
               (board.root / "out.txt").string(), "/dev/null", fd);
    if (line.read_until(kMainMenuEnd) < 0) return state.SkipWithError("no main menu");
    line.send("I");
    if (line.read_until("What would you like to do") < 0) return state.SkipWithError("no information menu");
    line.send("2");
    if (line.read_until("MORE") < 0) return state.SkipWithError("no MORE prompt");
    line.send("=");
    line.read_for(50, 200000);
    // The door is held stopped while the count is read and the key sent,
    // so that the count starts where the key arrives.
    if (!door.pause()) return state.SkipWithError("the door ended");
    const int64_t before = line.handed();
    const auto start = Clock::now();
    line.send("\x03");
    door.resume();
    if (line.read_until("<PAUSE>", 200000) < 0) return state.SkipWithError("the display did not end");
    const double ms = ms_since(start);
    handed.push_back(static_cast<double>(line.handed() - before));
    waited.push_back(ms);
    state.SetIterationTime(ms / 1000);
    line.send(" RQ");
    door.wait_exit();
  }
  state.counters["bytes_handed_after_ctrl_c"] = median(handed);
  state.counters["most_bytes_handed_after_ctrl_c"] = *std::max_element(handed.begin(), handed.end());
  state.counters["ms_to_the_pause_prompt"] = median(waited);
}
BENCHMARK(BM_ProgramCtrlCIntoNonStopDisplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// From /proc: the process's voluntary context switches and the time it
// has run on a processor (nanoseconds, from its scheduler statistics).
struct ProcCounts {
  long switches = 0;
  long long cpu_ns = 0;
};

ProcCounts proc_counts(pid_t pid) {
  ProcCounts c;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) c.switches = std::stol(line.substr(24));
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  schedstat >> c.cpu_ns;
  return c;
}

int idle_seconds() {
  const char* s = getenv("ZOLT_IDLE_BENCH_SECONDS");
  return s && atoi(s) > 0 ? atoi(s) : 5;
}

// `nodes` doors at the main menu for the idle time: wake-ups a second of
// one door, and processor share of all of them together.
void BM_ProgramIdleAtMainMenu(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  Board board("idle");
  if (!board.make(150, 200)) return state.SkipWithError("no sample board");
  double wakeups = 0, share = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<testing::DoorProcess>> doors;
    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < nodes; ++i) {
      doors.push_back(std::make_unique<testing::DoorProcess>());
      callers.push_back(std::make_unique<Caller>());
      if (!call_to_main_menu(board.root, *doors.back(), *callers.back())) return state.SkipWithError("no main menu");
    }
    poll(nullptr, 0, 200);  // the menu's last output has gone
    std::vector<ProcCounts> before;
    for (auto& d : doors) before.push_back(proc_counts(d->pid()));
    const auto start = Clock::now();
    poll(nullptr, 0, idle_seconds() * 1000);
    const double seconds = ms_since(start) / 1000;
    long switches = 0;
    long long cpu_ns = 0;
    for (size_t i = 0; i < doors.size(); ++i) {
      ProcCounts after = proc_counts(doors[i]->pid());
      switches += after.switches - before[i].switches;
      cpu_ns += after.cpu_ns - before[i].cpu_ns;
    }
    state.SetIterationTime(seconds);
    wakeups = static_cast<double>(switches) / nodes / seconds;
    share = 100.0 * static_cast<double>(cpu_ns) / 1e9 / seconds;
    for (auto& c : callers) c->send("Q");
    for (auto& d : doors) d->wait_exit();
  }
  state.counters["wakeups_per_s_per_door"] = wakeups;
  state.counters["cpu_percent_all_doors"] = share;
}
BENCHMARK(BM_ProgramIdleAtMainMenu)->ArgName("nodes")->Arg(1)->Arg(100)->UseManualTime()->Iterations(1);

// A process started and ended: fork, exec and exit of /bin/true.
double bare_start_ms(const fs::path& dir) {
  testing::DoorProcess p;
  const auto start = Clock::now();
  p.start("/bin/true", {}, {}, (dir / "true.txt").string());
  p.wait_exit();
  return ms_since(start);
}

void BM_ProgramStart(benchmark::State& state) {
  Board board("start");
  std::vector<double> bare, in_use, after_adding, in_use_x_bare, adding_x_in_use;
  long peak_kb = 0;
  for (auto _ : state) {
    // The first start after the sysop added the places moves them.
    if (!board.make(150, 200)) return state.SkipWithError("no sample board");
    double times[3] = {};
    for (int run = 0; run < 3; ++run) {
      if (run == 2) times[2] = bare_start_ms(board.root);
      if (run == 2) break;
      testing::DoorProcess door;
      Caller caller;
      const auto start = Clock::now();
      if (!call_to_main_menu(board.root, door, caller)) return state.SkipWithError("no main menu");
      times[run] = ms_since(start);
      caller.send("Q");
      door.wait_exit();
      peak_kb = std::max(peak_kb, door.max_rss_kb());
    }
    after_adding.push_back(times[0]);
    in_use.push_back(times[1]);
    bare.push_back(times[2]);
    in_use_x_bare.push_back(times[1] / times[2]);
    adding_x_in_use.push_back(times[0] / times[1]);
    state.SetIterationTime(times[1] / 1000);
  }
  state.counters["bare_ms"] = median(bare);
  state.counters["in_use_ms"] = median(in_use);
  state.counters["after_adding_ms"] = median(after_adding);
  state.counters["in_use_x_bare"] = median(in_use_x_bare);
  state.counters["after_adding_x_in_use"] = median(adding_x_in_use);
  state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024.0;
}
BENCHMARK(BM_ProgramStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ZOLT.DAT of `records` IGM records after the header.
void write_usage_file(const fs::path& path, int records) {
  std::string bytes(83, '\0');  // the header
  for (int i = 1; i <= records; ++i) {
    std::string title = "Place number " + std::to_string(i);
    std::string record(83, '\0');
    record[0] = static_cast<char>(title.size());
    title.copy(record.data() + 1, title.size());
    record[81] = static_cast<char>(i % 251);
    record[82] = static_cast<char>(i % 7);
    bytes += record;
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

void BM_ProgramLongLists(benchmark::State& state) {
  Board board("long");
  double list_ms = 0, bulletins_ms = 0;
  for (auto _ : state) {
    // 50,000 places: LORD's list of 100,000 lines below the hub's entry.
    if (!board.make(50000, 200)) return state.SkipWithError("no sample board");
    write_usage_file(board.root / "ZOLT" / "ZOLT.DAT", 250000);
    testing::DoorProcess door;
    Caller caller;
    auto start = Clock::now();
    if (!call_to_main_menu(board.root, door, caller)) return state.SkipWithError("no main menu");
    list_ms = ms_since(start);
    start = Clock::now();
    caller.send("Q");
    door.wait_exit(60000);
    bulletins_ms = ms_since(start);
    state.SetIterationTime((list_ms + bulletins_ms) / 1000);
  }
  state.counters["list_to_menu_ms"] = list_ms;
  state.counters["quit_with_bulletins_ms"] = bulletins_ms;
}
BENCHMARK(BM_ProgramLongLists)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace zolt
