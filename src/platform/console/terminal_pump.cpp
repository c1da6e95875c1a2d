#include "platform/console/terminal_pump.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/console/local_output.h"

namespace zolt {

namespace {

constexpr char kFinish = 1, kSync = 2;

void close_both(int fds[2]) {
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace

std::unique_ptr<TerminalPump> TerminalPump::start(int terminal_fd, int into_fd, size_t limit) {
  int data[2];
  if (::pipe2(data, O_CLOEXEC) != 0) return nullptr;
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    close_both(data);
    return nullptr;
  }
  // The reading end never blocks the thread; the writing end stays
  // blocking (the screen library does not expect anything else), which is
  // safe since the thread empties the pipe as soon as bytes arrive.
  ::fcntl(data[0], F_SETFL, ::fcntl(data[0], F_GETFL) | O_NONBLOCK);
  std::unique_ptr<TerminalPump> pump(new TerminalPump(terminal_fd, data[0], stop[0], stop[1], limit));
  // The thread takes no signal: they stay with the door's own thread.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    pump->thread_ = std::thread([p = pump.get()] { p->run(); });
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!pump->thread_.joinable() || ::dup3(data[1], into_fd, O_CLOEXEC) < 0) {
    ::close(data[1]);
    return nullptr;  // the destructor stops a started thread
  }
  ::close(data[1]);
  return pump;
}

TerminalPump::TerminalPump(int terminal_fd, int read_fd, int stop_read, int stop_write, size_t limit)
    : terminal_fd_(terminal_fd), read_fd_(read_fd), stop_read_(stop_read), stop_write_(stop_write), limit_(limit) {}

TerminalPump::~TerminalPump() {
  finish(0);
  ::close(read_fd_);
  ::close(stop_read_);
  ::close(stop_write_);
}

void TerminalPump::request(char what) {
  while (::write(stop_write_, &what, 1) < 0 && errno == EINTR) {
  }
}

void TerminalPump::finish(int limit_ms) {
  if (!thread_.joinable()) return;
  finish_ms_.store(limit_ms);
  request(kFinish);
  thread_.join();
}

bool TerminalPump::wait_taken(int limit_ms) {
  if (!thread_.joinable()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t ask = ++syncs_asked_;
  request(kSync);
  if (!synced_cv_.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return syncs_done_ >= ask; })) return false;
  return sync_ok_;
}

void TerminalPump::run() {
  LocalOutput out(terminal_fd_, limit_);
  bool input_open = true;
  bool lost = false;        // output was dropped; the terminal has not had room since
  bool terminal_up = true;  // the terminal has not hung up
  char buf[16384];
  uint64_t sync_wanted = 0;  // the last sync asked for and not yet answered
  // Answers the syncs asked for once the terminal has caught up (it has
  // taken everything, or had room again after a loss), or is gone.
  auto answer_syncs = [&] {
    if (sync_wanted == 0) return;
    const bool up = terminal_up && !out.gone();
    const bool taken = up && !lost && out.queued() == 0;
    if (!taken && up) return;
    std::lock_guard<std::mutex> lock(mutex_);
    syncs_done_ = sync_wanted;
    sync_ok_ = taken;
    sync_wanted = 0;
    synced_cv_.notify_all();
  };
  // Moves what the pipe has now into the buffer. On an overflow everything
  // not yet written goes: the screen is drawn again in full anyway.
  auto take_input = [&] {
    while (input_open) {
      const ssize_t n = ::read(read_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;  // nothing more now
      if (n == 0) {
        input_open = false;
        return;
      }
      const size_t got = static_cast<size_t>(n);
      if (!terminal_up) {
        out.count_dropped(got);
      } else if (lost || out.queued() + got > out.limit()) {
        if (!lost) out.drop_queued();
        out.count_dropped(got);
        lost = true;
      } else {
        out.write({buf, got});
      }
    }
  };
  for (;;) {
    const bool want_room = terminal_up && !out.gone() && (lost || out.queued() > 0);
    pollfd p[3] = {{stop_read_, POLLIN, 0},
                   {input_open ? read_fd_ : -1, POLLIN, 0},
                   {want_room ? out.wait_fd() : -1, POLLOUT, 0}};
    if (::poll(p, 3, -1) < 0 && errno != EINTR) break;
    if (p[1].revents) take_input();
    if (p[2].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // Gone: nothing written to it shows any more.
      terminal_up = false;
      lost = false;
      out.drop_queued();
    } else if (p[2].revents & POLLOUT) {
      if (lost) {
        lost = false;
        redraw_.store(true);
      }
      out.flush_some();
    }
    bool finishing = false;
    if (p[0].revents) {
      char asks[64];
      const ssize_t n = ::read(stop_read_, asks, sizeof asks);
      for (ssize_t i = 0; i < n; ++i) finishing = finishing || asks[i] == kFinish;
      // Everything written before the request is in the pipe by now.
      take_input();
      std::lock_guard<std::mutex> lock(mutex_);
      sync_wanted = syncs_asked_;
    }
    answer_syncs();
    if (finishing) {
      if (terminal_up) {
        out.drain(finish_ms_.load());
      } else {
        out.drop_queued();
      }
      dropped_.store(out.dropped());
      return;
    }
    dropped_.store(out.dropped());
  }
  dropped_.store(out.dropped());
}

}  // namespace zolt
