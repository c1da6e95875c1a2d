// The built program under the loads of a busy board, over loopback TCP,
// each figure beside a yardstick of the same run:
//
// - BM_ProgramHangUpToExit: the caller hangs up while the main menu waits
//   for a key, until the process has ended (its log line, drop file and
//   bulletins written); headless (no screen drawn) and with the sysop's
//   screen drawn on a terminal, where the stop waits for the sysop's eyes.
// - BM_ProgramVisitsUnderLoad: N callers at once, each looping a visit (the
//   main menu, the information menu, the top-ten bulletin, back, Q) on a
//   node of its own, the socket handed to the door as a BBS hands it over
//   (fd:3): visits a second, p50/p99 of connect to the whole main menu and
//   of the whole visit (connect to the process's end), processor time a
//   visit (the door's own, from wait4), and that time against a lone
//   caller's measured earlier in the same run.
// - BM_ProgramStartLongList: start to the whole main menu on a board in use
//   whose hub list holds 1,000 to 1,000,000 lines (the call handed over as
//   fd:3, so no dialling is timed), against a bare process
//   start (/bin/true) in the same run; the peak resident memory of the
//   program at the main menu.
//
// Every wait sleeps: a child's end is waited for on its pidfd, the
// callers' bytes in poll(). ZOLT_LOAD_SECONDS sets each load's length
// (default 10).
#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/door_process.h"
#include "support/tcp_test_peer.h"

extern char** environ;

namespace zolt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

// A board of its own under the temporary directory, removed at the end.
struct Board {
  fs::path root;
  explicit Board(const std::string& what) {
    std::random_device random;
    root = fs::temp_directory_path() / ("zolt-" + what + "-" + std::to_string(random()));
  }
  ~Board() { fs::remove_all(root); }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  bool make(int igm_entries, int players) {
    fs::remove_all(root);
    sample::SampleOptions options;
    options.installed = true;
    options.igm_entries = igm_entries;
    options.players = players;
    return sample::make_sample_board(root.string(), options).empty();
  }
  // The node's drop file as LORD writes it for a new call; players 0 and 1
  // are alive.
  void give_the_call_time(int node) const {
    std::ofstream(root / "LORD" / ("INFO." + std::to_string(node)), std::ios::binary | std::ios::trunc)
        << sample::drop_file_text(node % 2, "Node" + std::to_string(node), 60, 1);
  }
};

// A child started by posix_spawn (safe beside the callers' threads): its
// pidfd to wait on, and its resource use once it has ended.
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
    std::vector<std::string> env_text;
    for (const auto& [k, v] : s.env) env_text.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (const std::string& a : s.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, s.args[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    return pidfd_ >= 0;
  }

  // The exit code once the child has ended within `limit_ms` (-1 when it
  // did not, and it is then killed), sleeping on its pidfd.
  int wait_exit(int limit_ms) {
    pollfd p{pidfd_, POLLIN, 0};
    while (poll(&p, 1, limit_ms) < 0 && errno == EINTR) {
    }
    int status = 0;
    rusage usage{};
    pid_t r = wait4(pid_, &status, WNOHANG, &usage);
    if (r != pid_) {
      kill(pid_, SIGKILL);
      wait4(pid_, &status, 0, &usage);
      status = -1;
    }
    cpu_ms_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  int pidfd_ = -1;
  double cpu_ms_ = 0;
};

// The caller's end: reads until a text has come, looking only at what is
// new and a little before it.
class Caller {
 public:
  explicit Caller(int fd = -1) : fd_(fd) {}
  ~Caller() { hang_up(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  bool dial(int port) {
    for (int tries = 0; tries < 2000; ++tries) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      close(fd_);
      fd_ = -1;
      poll(nullptr, 0, 5);
    }
    return false;
  }
  bool send(std::string_view text) {
    return fd_ >= 0 && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // True once `text` has come within `limit_ms`.
  bool read_until(std::string_view text, int limit_ms = 30000) {
    const auto start = Clock::now();
    for (;;) {
      if (window_.find(text) != std::string::npos) {
        window_.erase(0, window_.find(text) + text.size());
        return true;
      }
      if (window_.size() > text.size()) window_.erase(0, window_.size() - text.size());
      const int left = limit_ms - static_cast<int>(ms_since(start));
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char buffer[16384];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      window_.append(buffer, static_cast<size_t>(n));
    }
  }
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string window_;
};

constexpr std::string_view kMainMenuEnd = "] :";

// A listener on 127.0.0.1 at a port the kernel picks.
int listen_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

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
  std::vector<double> to_menu_ms;
  std::vector<double> visit_ms;
  double cpu_ms = 0;
  int visits = 0;
  int failures = 0;
};

// One caller's visits on `node` until `until`.
void visit_loop(const Board& board, int node, Clock::time_point until, VisitFigures& out) {
  int port = 0;
  const int listener = listen_loopback(port);
  if (listener < 0) {
    ++out.failures;
    return;
  }
  Child::Setup s;
  s.args = {ZOLT_BINARY, "/N" + std::to_string(node), "/PC:\\LORD"};
  s.env = testing::board_environment(board.root, "fd:3");
  while (Clock::now() < until) {
    board.give_the_call_time(node);
    const auto start = Clock::now();
    Caller caller;
    const int line = caller.dial(port) ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    s.line_fd = line;
    Child door;
    const bool started = line >= 0 && door.start(s);
    if (line >= 0) close(line);
    bool ok = started && caller.read_until(kMainMenuEnd);
    const double to_menu = ms_since(start);
    ok = ok && caller.send("I") && caller.read_until("What would you like to do") && caller.send("1") &&
         caller.read_until("<PAUSE>") && caller.send(" ") && caller.read_until("What would you like to do") &&
         caller.send("R") && caller.read_until(kMainMenuEnd) && caller.send("Q");
    const int code = started ? door.wait_exit(30000) : -1;
    const double visit = ms_since(start);
    if (!ok || code != 0) {
      ++out.failures;
      continue;
    }
    out.to_menu_ms.push_back(to_menu);
    out.visit_ms.push_back(visit);
    out.cpu_ms += door.cpu_ms();
    ++out.visits;
  }
  close(listener);
}

// A lone caller's processor time a visit, from the first load of the run.
double g_lone_cpu_ms = 0;

void BM_ProgramVisitsUnderLoad(benchmark::State& state) {
  const int callers = static_cast<int>(state.range(0));
  Board board("load");
  if (!board.make(150, 200)) return state.SkipWithError("no sample board");
  // A visit of the board's first start moves the places; then it is in use.
  {
    std::vector<VisitFigures> warm(1);
    visit_loop(board, 1, Clock::now(), warm[0]);
  }
  for (auto _ : state) {
    std::vector<VisitFigures> figures(static_cast<size_t>(callers));
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(load_seconds());
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
      threads.emplace_back(visit_loop, std::cref(board), i + 1, until, std::ref(figures[static_cast<size_t>(i)]));
    for (std::thread& t : threads) t.join();
    const double seconds = ms_since(start) / 1000;
    VisitFigures all;
    for (const VisitFigures& f : figures) {
      all.to_menu_ms.insert(all.to_menu_ms.end(), f.to_menu_ms.begin(), f.to_menu_ms.end());
      all.visit_ms.insert(all.visit_ms.end(), f.visit_ms.begin(), f.visit_ms.end());
      all.cpu_ms += f.cpu_ms;
      all.visits += f.visits;
      all.failures += f.failures;
    }
    state.SetIterationTime(seconds);
    const double cpu_per_visit = all.visits > 0 ? all.cpu_ms / all.visits : 0;
    if (callers == 1) g_lone_cpu_ms = cpu_per_visit;
    state.counters["visits_per_s"] = all.visits / seconds;
    state.counters["to_menu_p50_ms"] = percentile(all.to_menu_ms, 0.5);
    state.counters["to_menu_p99_ms"] = percentile(all.to_menu_ms, 0.99);
    state.counters["visit_p50_ms"] = percentile(all.visit_ms, 0.5);
    state.counters["visit_p99_ms"] = percentile(all.visit_ms, 0.99);
    state.counters["cpu_ms_per_visit"] = cpu_per_visit;
    if (g_lone_cpu_ms > 0) state.counters["cpu_x_lone_caller"] = cpu_per_visit / g_lone_cpu_ms;
    state.counters["failed_visits"] = all.failures;
  }
}
BENCHMARK(BM_ProgramVisitsUnderLoad)
    ->ArgName("callers")
    ->Arg(1)
    ->Arg(50)
    ->Arg(200)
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
  const int listener = listen_loopback(port);
  if (listener < 0) return state.SkipWithError("no listener");
  for (auto _ : state) {
    board.give_the_call_time(1);
    Child::Setup s;
    s.args = {ZOLT_BINARY, "/N1", "/PC:\\LORD"};
    s.env = testing::board_environment(board.root, "fd:3");
    Caller caller;
    s.line_fd = caller.dial(port) ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    Child door;
    const auto start = Clock::now();
    const bool started = s.line_fd >= 0 && door.start(s);
    if (s.line_fd >= 0) close(s.line_fd);
    if (!started || !caller.read_until(kMainMenuEnd)) return state.SkipWithError("no main menu");
    const double ms = ms_since(start);
    peak_kb = std::max(peak_kb, door.peak_rss_kb());
    caller.send("Q");
    door.wait_exit(30000);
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

}  // namespace
}  // namespace zolt
