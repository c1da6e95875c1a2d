// The way from the screen library to the sysop's terminal, made so that the
// terminal never holds the door. The library writes into a pipe; a thread
// of the pump reads the pipe at once (so the library's blocking writes
// always complete) and hands the bytes to the terminal through a bounded
// buffer, written without blocking (LocalOutput), waking only when there is
// something to read or room to write. A terminal that takes nothing (stopped
// with Ctrl-S, or with a reader that does not read) costs the door nothing:
// when the buffer would overflow, everything not yet written is dropped and
// counted, and once the terminal takes output again the pump asks for the
// whole screen to be drawn afresh, since what the terminal shows is then
// not what was drawn. A terminal that is gone drops everything.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace zolt {

class TerminalPump {
 public:
  static constexpr size_t kDefaultLimit = size_t{256} * 1024;

  // Makes descriptor `into_fd` (open, and replaced by this call) the write
  // end of the pump's pipe, whose bytes go on to `terminal_fd` (which stays
  // open and keeps its blocking mode). The caller owns `into_fd` from then
  // on; closing it ends the input. nullptr when no pipe or thread can be
  // had (`into_fd` is then untouched).
  static std::unique_ptr<TerminalPump> start(int terminal_fd, int into_fd, size_t limit = kDefaultLimit);
  // Stops at once (finish(0)) when finish() was not called.
  ~TerminalPump();
  TerminalPump(const TerminalPump&) = delete;
  TerminalPump& operator=(const TerminalPump&) = delete;

  // Bytes dropped so far.
  uint64_t dropped() const { return dropped_.load(); }
  // True once for each loss the terminal has recovered from: output was
  // dropped and the terminal has since had room for more.
  bool redraw_wanted() { return redraw_.exchange(false); }
  // Waits up to `limit_ms` for the terminal to catch up with what was
  // written into the pipe so far: true once it has taken all of it (or,
  // after a loss, has room again); false at the limit or when it is gone.
  // For a caller that must know the drawing has reached the terminal.
  bool wait_taken(int limit_ms);
  // Takes what has been written into the pipe so far, lets the terminal
  // take what is queued for up to `limit_ms` (what is left then is
  // dropped), and stops the thread. Called once the writers are done.
  void finish(int limit_ms);

 private:
  TerminalPump(int terminal_fd, int read_fd, int stop_read, int stop_write, size_t limit);
  void run();
  void request(char what);

  int terminal_fd_;
  int read_fd_;    // the pipe's read end (non-blocking)
  int stop_read_;  // requests to the thread: kSync, kFinish
  int stop_write_;
  size_t limit_;
  std::atomic<int> finish_ms_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<bool> redraw_{false};
  std::mutex mutex_;
  std::condition_variable synced_cv_;
  uint64_t syncs_asked_ = 0, syncs_done_ = 0;
  bool sync_ok_ = false;
  std::thread thread_;
};

}  // namespace zolt
