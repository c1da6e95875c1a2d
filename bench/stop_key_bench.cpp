// The built program's non-stop display of a bulletin on every kind of line
// a BBS gives a door (tests/support/caller_lines.h), each line with the
// kernel's default buffers at both ends:
//
// - BM_ProgramStopKeyPerLine: a caller reading at about 200 KB/s through a
//   16 KiB receive window sends Ctrl-C half a second into the display of a
//   2.4 MB bulletin: the bytes the caller gets from then until the pause
//   prompt after the display (median and most of the iterations; with
//   ZOLT_BENCH_BASELINE, below, the other build's median beside them).
// - BM_ProgramFastReaderPerLine: a caller reading as fast as the bytes
//   come, from "=" at the first MORE prompt of a 4 MB bulletin to the
//   pause prompt after it. With ZOLT_BENCH_BASELINE naming another build
//   of the program (the one before a change), each iteration runs that
//   build on the same line right after this one, and `x_baseline` is this
//   build's time over the other's (median of the iterations' ratios).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/board_files.h"
#include "support/caller_lines.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using bench::Board;
using bench::Clock;
using bench::ms_since;
using testing::CallerLineKind;

constexpr int64_t kSlowRate = 200000;
constexpr int kReceiveWindow = 16384;
constexpr int kReadBeforeKeyMs = 500;

// The lines in the order of the benchmarks' argument.
constexpr CallerLineKind kLines[] = {CallerLineKind::kTcpListen,  CallerLineKind::kHandedTcp,
                                     CallerLineKind::kInetdTcp,   CallerLineKind::kHandedUnix,
                                     CallerLineKind::kStdioPipes, CallerLineKind::kStdioPty,
                                     CallerLineKind::kSerialPair};
constexpr const char* kLineArgName = "tcp0_fd_tcp1_inetd2_fd_unix3_pipes4_pty5_serial6";

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string ansi_bulletin(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text +=
        "\x1b[1;3" + std::to_string(1 + i % 7) + "m" + std::string(70, static_cast<char>('a' + i % 26)) + "\x1b[0m\r\n";
  return text;
}

// The call up to the top ten's first MORE prompt; empty on success.
std::string to_more_prompt(testing::CallerLine& line, CallerLineKind kind, const std::string& program,
                           const Board& board, int receive_buffer) {
  const std::string failed = line.start(kind, program, {"/N1", "/PC:\\LORD"}, testing::board_environment(board.root),
                                        (board.root / "out.txt").string(), receive_buffer);
  if (!failed.empty()) return failed;
  if (line.read_until("] :") < 0) return "no main menu";
  line.send("I");
  if (line.read_until("What would you like to do") < 0) return "no information menu";
  line.send("1");
  if (line.read_until("MORE") < 0) return "no MORE prompt";
  return "";
}

// After the display: past the pause, out of the menu, Q.
void end_call(testing::CallerLine& line) {
  line.send(" ");
  line.read_until("What would you like to do");
  line.send("RQ");
  line.wait_exit();
}

// One slow caller's Ctrl-C into the display: the bytes after it, and the
// time from the key to the pause prompt in `ms`; -1 when the call failed
// (`failed` says why).
int64_t stop_key_bytes(CallerLineKind kind, const std::string& program, const Board& board, double& ms,
                       std::string& failed) {
  testing::CallerLine line;
  failed = to_more_prompt(line, kind, program, board, kReceiveWindow);
  if (!failed.empty()) return -1;
  line.send("=");
  line.read_for(kReadBeforeKeyMs, kSlowRate);
  const auto start = Clock::now();
  line.send("\x03");
  const int64_t bytes = line.read_until("<PAUSE>", kSlowRate, 30000);
  ms = ms_since(start);
  if (bytes < 0) failed = "the display did not end";
  if (bytes >= 0) end_call(line);
  return bytes;
}

void BM_ProgramStopKeyPerLine(benchmark::State& state) {
  const CallerLineKind kind = kLines[state.range(0)];
  const char* baseline = getenv("ZOLT_BENCH_BASELINE");
  Board board("stop-key");
  if (!board.make(150, 200)) return state.SkipWithError("no sample board");
  const std::string bulletin = ansi_bulletin(2400000);
  std::vector<double> after, baseline_after;
  for (auto _ : state) {
    std::ofstream(board.root / "ZOLT" / "ZOLTLOG2.ANS", std::ios::binary) << bulletin;
    double ms = 0;
    std::string failed;
    const int64_t bytes = stop_key_bytes(kind, ZOLT_BINARY, board, ms, failed);
    if (bytes < 0) return state.SkipWithError(failed.c_str());
    state.SetIterationTime(ms / 1000);
    after.push_back(static_cast<double>(bytes));
    if (baseline && *baseline) {
      std::ofstream(board.root / "ZOLT" / "ZOLTLOG2.ANS", std::ios::binary) << bulletin;
      double other_ms = 0;
      const int64_t other = stop_key_bytes(kind, baseline, board, other_ms, failed);
      if (other < 0) return state.SkipWithError(("the baseline: " + failed).c_str());
      baseline_after.push_back(static_cast<double>(other));
    }
  }
  state.counters["bytes_after_stop_key"] = median(after);
  state.counters["most_bytes_after_stop_key"] = *std::max_element(after.begin(), after.end());
  if (!baseline_after.empty()) state.counters["baseline_bytes_after_stop_key"] = median(baseline_after);
}
BENCHMARK(BM_ProgramStopKeyPerLine)
    ->ArgName(kLineArgName)
    ->DenseRange(0, 6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One fast reader's display, "=" to the pause prompt, in ms; its bytes in
// `bytes`. Negative when the call failed.
double fast_display_ms(CallerLineKind kind, const std::string& program, const Board& board, int64_t& bytes) {
  testing::CallerLine line;
  if (!to_more_prompt(line, kind, program, board, 0).empty()) return -1;
  const auto start = Clock::now();
  line.send("=");
  bytes = line.read_until("<PAUSE>", 0, 30000);
  const double ms = ms_since(start);
  if (bytes < 0) return -1;
  end_call(line);
  return ms;
}

void BM_ProgramFastReaderPerLine(benchmark::State& state) {
  const CallerLineKind kind = kLines[state.range(0)];
  const char* baseline = getenv("ZOLT_BENCH_BASELINE");
  Board board("fast-reader");
  if (!board.make(150, 200)) return state.SkipWithError("no sample board");
  const std::string bulletin = ansi_bulletin(4u << 20);
  std::vector<double> door_ms, baseline_ms, ratio;
  int64_t bytes = 0;
  for (auto _ : state) {
    std::ofstream(board.root / "ZOLT" / "ZOLTLOG2.ANS", std::ios::binary) << bulletin;
    const double ms = fast_display_ms(kind, ZOLT_BINARY, board, bytes);
    if (ms < 0) return state.SkipWithError("the display did not end");
    state.SetIterationTime(ms / 1000);
    door_ms.push_back(ms);
    if (baseline && *baseline) {
      std::ofstream(board.root / "ZOLT" / "ZOLTLOG2.ANS", std::ios::binary) << bulletin;
      int64_t baseline_bytes = 0;
      const double other = fast_display_ms(kind, baseline, board, baseline_bytes);
      if (other <= 0) return state.SkipWithError("the baseline's display did not end");
      baseline_ms.push_back(other);
      ratio.push_back(ms / other);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["door_ms"] = median(door_ms);
  if (!ratio.empty()) {
    state.counters["baseline_ms"] = median(baseline_ms);
    state.counters["x_baseline"] = median(ratio);
  }
}
BENCHMARK(BM_ProgramFastReaderPerLine)
    ->ArgName(kLineArgName)
    ->DenseRange(0, 6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

}  // namespace
}  // namespace zolt
