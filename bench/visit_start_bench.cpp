// The program started as a BBS starts it for a player, on a board with a
// 300-line IGM list and a 200-player PLAYER.DAT, its COM1 a TCP listener:
// the time from the start of the process until the caller has received the
// whole main menu (the prompt's last text), and the peak resident memory
// of the run (which then ends with Q).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/door_process.h"
#include "support/tcp_test_peer.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;

// Starts a player run on node 1 of the board in `root` with COM1 a TCP
// listener, dials it as the caller and reads until the main menu's prompt
// has arrived; false when it did not.
bool call_to_main_menu(const fs::path& root, testing::DoorProcess& door, testing::TcpTestPeer& caller) {
  const int port = testing::free_tcp_port();
  door.start(ZOLT_BINARY, {"/N1", "/PC:\\LORD"},
             testing::board_environment(root, "tcp:127.0.0.1:" + std::to_string(port)), (root / "out.txt").string());
  if (!caller.dial(port, 10000, 1)) return false;
  std::string got;
  while (got.find("] :") == std::string::npos) {
    std::string more = caller.receive_some(1000);
    if (more.empty()) return false;
    got += more;
  }
  return true;
}

void BM_StartToMainMenu(benchmark::State& state) {
  std::random_device random;
  fs::path root = fs::temp_directory_path() / ("zolt-start-" + std::to_string(random()));
  long peak_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    sample::SampleOptions options;
    options.installed = true;
    options.igm_entries = 150;  // 300 lines below the hub's own entry
    options.players = 200;
    if (!sample::make_sample_board(root.string(), options).empty()) {
      state.SkipWithError("no sample board");
      return;
    }
    testing::DoorProcess door;
    testing::TcpTestPeer caller;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    bool menu = call_to_main_menu(root, door, caller);
    auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    state.PauseTiming();
    if (!menu) {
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
    if (!sample::make_sample_board(root.string(), {.installed = true}).empty()) {
      state.SkipWithError("no sample board");
      return;
    }
    testing::DoorProcess door;
    testing::TcpTestPeer caller;
    if (!call_to_main_menu(root, door, caller)) {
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
      std::string text = testing::read_file(log);
      noticed = text.find("Aborted Port!") != std::string::npos || text.find("Carrier Dropped") != std::string::npos;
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
