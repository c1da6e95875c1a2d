#include "platform/line/connection_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/line/connection_serial.h"
#include "platform/line/hang_up_watch.h"
#include "platform/line/line_signals.h"
#include "platform/line/output_queue.h"

namespace zolt {

namespace {

// One direction of the stream and how to use its descriptor without
// blocking.
struct End {
  int fd = -1;
  bool owned = false;      // closed when the connection ends
  bool socket = false;     // recv/send with MSG_DONTWAIT
  int restore_flags = -1;  // file status flags to put back at the end
};

// Keystrokes, echoes and the last piece of a burst are small; the drivers
// gather their writes already, so a TCP socket (the door's own or one
// handed over) sends each write at once instead of holding it back for
// the peer's acknowledgement. Other sockets ignore the option.
void send_small_writes_at_once(int fd) {
  int protocol = 0;
  socklen_t length = sizeof protocol;
  if (getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP) return;
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool prepare_end(End& end, int fd, bool for_write, bool owned, std::string& error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
    return false;
  }
  end.fd = fd;
  end.owned = owned;
  if (S_ISSOCK(st.st_mode)) {
    end.socket = true;
    send_small_writes_at_once(fd);
    return true;
  }
  if (S_ISREG(st.st_mode)) return true;  // never blocks
  if (!owned) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int mode = (for_write ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int private_fd = open(path.c_str(), mode);
    if (private_fd >= 0) {
      end.fd = private_fd;
      end.owned = true;
      return true;
    }
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    error = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
    return false;
  }
  if ((flags & O_NONBLOCK) == 0) {
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      error = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
      return false;
    }
    if (!owned) end.restore_flags = flags;
  }
  return true;
}

void release_end(End& end) {
  if (end.fd < 0) return;
  if (end.restore_flags >= 0) fcntl(end.fd, F_SETFL, end.restore_flags);
  if (end.owned) close(end.fd);
  end.fd = -1;
}

// A socket's output is gathered up to this many bytes (written at half of
// it, see the drivers' drain threshold).
constexpr size_t kSocketGathering = 65536;

// A terminal that the caller's input comes from, in raw mode for the
// connection's life and as found afterwards.
struct TerminalMode {
  int fd = -1;
  termios saved{};
};

std::optional<TerminalMode> raw_terminal(int fd) {
  TerminalMode mode;
  if (!isatty(fd) || tcgetattr(fd, &mode.saved) != 0) return std::nullopt;
  const termios raw = raw_line_mode(mode.saved);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return std::nullopt;
  mode.fd = fd;
  return mode;
}

class StreamConnection final : public Connection {
 public:
  StreamConnection(End in, End out, bool shared, std::optional<TerminalMode> terminal, bool borrowed)
      : in_(in), out_(out), shared_(shared), terminal_(terminal) {
    out_queue_.bound(out_.fd, borrowed);
  }
  ~StreamConnection() override {
    out_queue_.restore();
    if (terminal_) tcsetattr(terminal_->fd, TCSANOW, &terminal_->saved);
    release_end(in_);
    if (!shared_) release_end(out_);
  }
  StreamConnection(const StreamConnection&) = delete;
  StreamConnection& operator=(const StreamConnection&) = delete;

  size_t read_some(std::span<uint8_t> into) override {
    if (watch_.hung || into.empty()) return 0;
    ssize_t n =
        in_.socket ? recv(in_.fd, into.data(), into.size(), MSG_DONTWAIT) : read(in_.fd, into.data(), into.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0 || !would_block(errno)) watch_.hung = true;  // end of file, reset, I/O error
    return 0;
  }

  size_t write_some(std::span<const uint8_t> bytes) override {
    if (watch_.hung || bytes.empty()) return 0;
    ssize_t n = out_.socket ? send(out_.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                            : write(out_.fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (!would_block(errno)) watch_.hung = true;  // EPIPE, ECONNRESET, EIO
    return 0;
  }

  size_t output_gathering() const override { return out_.socket ? kSocketGathering : 0; }

  int wait_handle() const override { return in_.fd; }
  int write_handle() const override { return out_.fd; }

  // Asked for every byte the door sends: here the hang-up test is a
  // direct call, not a second virtual one.
  bool carrier() override { return !hung_up(); }

  bool hung_up() override {
    return watch_.ask([this] { look_at_line(); });
  }

  void check_line() override {
    watch_.check_now([this] { look_at_line(); });
  }

  void discard_output() override { out_queue_.discard(); }

 private:
  // A hang-up seen while unread bytes remain is left to the reads: the
  // caller's last bytes are delivered, then end of file ends the line.
  void look_at_line() {
    pollfd fds[2] = {{in_.fd, POLLIN | POLLRDHUP, 0}, {out_.fd, 0, 0}};
    nfds_t n = out_.fd == in_.fd ? 1 : 2;
    if (poll(fds, n, 0) <= 0) return;
    short in = fds[0].revents;
    if (in & (POLLERR | POLLNVAL)) {
      watch_.hung = true;
    } else if (in & (POLLHUP | POLLRDHUP)) {
      int pending = 0;
      if ((in & POLLIN) == 0 || (ioctl(in_.fd, FIONREAD, &pending) == 0 && pending == 0)) watch_.hung = true;
    }
    if (n == 2 && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))) watch_.hung = true;
  }

  End in_;
  End out_;
  bool shared_;
  std::optional<TerminalMode> terminal_;
  OutputQueue out_queue_;
  HangUpWatch watch_;
};

}  // namespace

std::unique_ptr<Connection> stream_connection(int in_fd, int out_fd, bool owned, std::string& error) {
  install_line_signals();
  End in, out;
  if (!prepare_end(in, in_fd, false, owned, error)) return nullptr;
  bool shared = in_fd == out_fd;
  if (shared) {
    out = in;
  } else if (!prepare_end(out, out_fd, true, owned, error)) {
    release_end(in);
    return nullptr;
  }
  // A terminal handed over as standard input (a BBS's door module runs the
  // door on a fresh pty) gets the raw mode of a serial line: keys arrive
  // one by one, unechoed, Ctrl-C as a key; the terminal is put back at the
  // end.
  std::optional<TerminalMode> terminal = owned ? std::nullopt : raw_terminal(in_fd);
  return std::make_unique<StreamConnection>(in, out, shared, terminal, !owned);
}

}  // namespace zolt
