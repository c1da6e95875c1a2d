// show_file of a 1 MB ANSI file of ordinary 79-column coloured lines to a
// caller on a real TCP loopback line, in non-stop mode (the first MORE
// prompt is answered "="), with the door active with a caller on the real
// clock, the status line on and the host colour hook installed. Reports the
// file's bytes per second; a caller thread takes everything the door sends,
// and the bytes it received are checked against a run on a memory line.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_door.h"
#include "door/control_output.h"
#include "door/door_state.h"
#include "door/file_display.h"
#include "hostlink/host_codes.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/dos/dos_view.h"
#include "platform/environment.h"
#include "platform/keyboard.h"
#include "platform/line/connection.h"
#include "platform/system.h"
#include "platform/text_screen.h"
#include "serial/port_ops.h"
#include "support/door_setup.h"
#include "support/draining_caller.h"
#include "support/memory_connection.h"
#include "support/tcp_test_peer.h"
#include "util/exit_chain.h"

namespace zolt {
namespace {

constexpr size_t kFileBytes = 1 << 20;

// Lines as an ANSI drawing program writes them: a few colour changes and
// 79 visible columns, CR LF.
std::string ansi_file() {
  std::string text;
  for (int n = 0; text.size() < kFileBytes; ++n) {
    std::string line = "\x1b[0;3" + std::to_string(1 + n % 7) + "m" + "Line " + std::to_string(100000 + n) +
                       " of the bulletin, \x1b[1;33mwith colours\x1b[0;37m and plain words to fill";
    std::string visible = "Line 100000 of the bulletin, with colours and plain words to fill";
    line += std::string(79 - visible.size(), '.') + "\r\n";
    text += line;
  }
  return text;
}

// The sysop answers "=" whenever the MORE prompt is on the cursor's row
// (no line of the file begins with "M"). One cell is looked at, so the
// keyboard costs the display next to nothing.
class EqualsAtPrompt final : public Keyboard {
 public:
  explicit EqualsAtPrompt(const TextScreen& screen) : screen_(screen) {}
  bool key_pressed() override { return screen_.at(1, screen_.cursor_row()).ch == 'M'; }
  uint8_t read_key() override { return '='; }

 private:
  const TextScreen& screen_;
};

// A temporary directory as drive C: holding the file.
class FileDrive {
 public:
  FileDrive() {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() / ("zolt-bench-" + std::to_string(random()));
    std::filesystem::create_directories(root_);
    std::ofstream(root_ / "BULLETIN.ANS", std::ios::binary) << ansi_file();
  }
  ~FileDrive() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string root() const { return root_.string(); }
  uint64_t file_bytes() const { return std::filesystem::file_size(root_ / "BULLETIN.ANS"); }

 private:
  std::filesystem::path root_;
};

// The door on the drive holding the file, the sysop answering "=".
struct Door : bench::BenchDoor {
  EqualsAtPrompt answers{screen};
  Door(const FileDrive& drive, ConnectionFactory factory) : BenchDoor(std::move(factory), {{'C', drive.root()}}) {
    system.keyboard = &answers;
    door_state().character_hook = host_character_hook();
  }
};

// One display from the top of a cleared screen.
void show_once() {
  clear_screen();
  goto_xy(1, 1);
  show_file("BULLETIN.ANS");
}

// What the door sends for one display, measured on a memory line.
uint64_t bytes_per_display(const FileDrive& drive) {
  MemoryConnection line;
  Door door(drive, [&line](const std::string&, std::string&) -> std::unique_ptr<Connection> {
    return std::make_unique<MemoryConnection>(line);
  });
  if (!door.open()) return 0;
  line.take_written();
  show_once();
  port_drain();
  return line.take_written().size();
}

void BM_ShowFileToTcpCaller(benchmark::State& state) {
  FileDrive drive;
  const uint64_t expected_per_display = bytes_per_display(drive);
  const int port = testing::free_tcp_port();
  uint64_t received = 0;
  uint64_t displays = 0;
  {
    testing::DrainingCaller caller(port);
    Door door(drive, open_connection);
    door.env.vars["ZOLT_COM1"] = "tcp:127.0.0.1:" + std::to_string(port);
    if (!door.open()) {
      state.SkipWithError("the loopback line did not open");
      return;
    }
    for (auto _ : state) {
      show_once();
      ++displays;
    }
    port_close();  // sends what is still queued, then hangs up
    received = caller.finish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(displays * drive.file_bytes()));
  state.counters["caller_bytes_per_display"] =
      benchmark::Counter(static_cast<double>(received) / static_cast<double>(displays));
  state.counters["caller_received_share"] =
      benchmark::Counter(static_cast<double>(received) / static_cast<double>(displays * expected_per_display));
}
BENCHMARK(BM_ShowFileToTcpCaller)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zolt
