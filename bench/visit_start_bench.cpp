// The program started as a BBS starts it for a player, on a board with a
// 300-line IGM list and a 200-player PLAYER.DAT, its COM1 a TCP listener:
// the time from the start of the process until the caller has received the
// whole main menu (the prompt's last text), and the peak resident memory
// of the run (which then ends with Q).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <random>
#include <string>

#include "sample_lord.h"
#include "support/door_process.h"
#include "support/tcp_test_peer.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;

void BM_StartToMainMenu(benchmark::State& state) {
  std::random_device random;
  fs::path root = fs::temp_directory_path() / ("zolt-start-" + std::to_string(random()));
  long peak_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    sample::SampleOptions options;
    options.igm_entries = 150;  // 300 lines below the hub's own entry
    options.players = 200;
    if (!sample::make_sample_board(root.string(), options).empty()) {
      state.SkipWithError("no sample board");
      return;
    }
    const int port = testing::free_tcp_port();
    std::map<std::string, std::string> env = {{"ZOLT_DRIVES", "C=" + root.string()},
                                              {"ZOLT_HOME", (root / "ZOLT").string()},
                                              {"ZOLT_CONSOLE", "none"},
                                              {"ZOLT_COM1", "tcp:127.0.0.1:" + std::to_string(port)}};
    testing::DoorProcess door;
    testing::TcpTestPeer caller;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    door.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, env, (root / "out.txt").string());
    if (!caller.dial(port, 10000, 1)) {
      state.SkipWithError("the door did not listen");
      return;
    }
    std::string got;
    while (got.find("] :") == std::string::npos) {
      std::string more = caller.receive_some(1000);
      if (more.empty()) break;
      got += more;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    state.PauseTiming();
    if (got.find("] :") == std::string::npos) {
      state.SkipWithError("the main menu did not arrive");
      return;
    }
    caller.send_text("Q");
    door.wait_exit();
    peak_kb = std::max(peak_kb, door.max_rss_kb());
    state.ResumeTiming();
  }
  fs::remove_all(root);
  state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024.0;
}
BENCHMARK(BM_StartToMainMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The caller hangs up while the main menu waits for a key: the time until
// the door has noticed it (its fatal-stop line is in the log; the stop's
// own wait of a few seconds comes after it and is not counted).
void BM_HangUpNoticed(benchmark::State& state) {
  std::random_device random;
  fs::path root = fs::temp_directory_path() / ("zolt-hangup-" + std::to_string(random()));
  for (auto _ : state) {
    fs::remove_all(root);
    if (!sample::make_sample_board(root.string()).empty()) {
      state.SkipWithError("no sample board");
      return;
    }
    const int port = testing::free_tcp_port();
    std::map<std::string, std::string> env = {{"ZOLT_DRIVES", "C=" + root.string()},
                                              {"ZOLT_HOME", (root / "ZOLT").string()},
                                              {"ZOLT_CONSOLE", "none"},
                                              {"ZOLT_COM1", "tcp:127.0.0.1:" + std::to_string(port)}};
    testing::DoorProcess door;
    testing::TcpTestPeer caller;
    door.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, env, (root / "out.txt").string());
    std::string got;
    if (caller.dial(port, 10000, 1))
      while (got.find("] :") == std::string::npos) {
        std::string more = caller.receive_some(1000);
        if (more.empty()) break;
        got += more;
      }
    if (got.find("] :") == std::string::npos) {
      state.SkipWithError("the main menu did not arrive");
      return;
    }
    // The door is waiting for a key now.
    poll(nullptr, 0, 50);
    const fs::path log = root / "ZOLT" / "ZOLT.LOG";
    auto start = std::chrono::steady_clock::now();
    caller.hang_up();
    bool noticed = false;
    for (int waited = 0; waited < 5000 && !noticed; ++waited) {
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      noticed = text.str().find("Aborted Port!") != std::string::npos ||
                text.str().find("Carrier Dropped") != std::string::npos;
      if (!noticed) poll(nullptr, 0, 1);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    door.wait_exit();
    if (!noticed) {
      state.SkipWithError("the hang-up was not noticed");
      return;
    }
  }
  fs::remove_all(root);
}
BENCHMARK(BM_HangUpNoticed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace zolt
