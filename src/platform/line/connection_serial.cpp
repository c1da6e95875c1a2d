/*
 * Runs a terminal as a Connection. Both open functions obtain a non-blocking descriptor and end in
 * make_serial_line, which saves the termios record, checks carrier, sets raw mode and gives a
 * SerialLine what it has to put back. Reads, writes and line checks share the hung flag in watch_;
 * once it is set, reads and writes return 0 without a system call. Rate and framing go through
 * settings_from_termios and settings_into_termios, which look speeds up in one table.
 */
#include "platform/line/connection_serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/line/hang_up_watch.h"
#include "platform/line/line_signals.h"

namespace zolt {

namespace {

struct Rate {
  int32_t bits;
  speed_t code;
};

// A speed_t code need not equal its rate in bits a second, so both lookups go through this table.
// The faster codes are not defined on every system, hence the guards; a rate left out here is
// refused by settings_into_termios and reads back as 0.
constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000}, {4000000, B4000000},
#endif
};

bool speed_code(int32_t rate, speed_t& code) {
  for (const Rate& r : kRates) {
    if (r.bits == rate) {
      code = r.code;
      return true;
    }
  }
  return false;
}

int32_t rate_of(speed_t code) {
  for (const Rate& r : kRates) {
    if (r.code == code) return r.bits;
  }
  return 0;
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Raw mode as far as the line discipline goes; rate, framing and flow
// control stay as the sysop set them. VMIN 1 makes an empty non-blocking
// read report EAGAIN rather than an end of file.
termios raw_mode(termios t) { return raw_line_mode(t); }

}  // namespace

termios raw_line_mode(termios t) {
  // Clearing IXON and IXOFF lets the XON and XOFF bytes through as data; hardware flow control
  // lives in c_cflag and is not touched.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD | CLOCAL;  // DCD is watched by the connection itself
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

namespace {

class SerialLine final : public Connection {
 public:
  SerialLine(int fd, bool owned, int restore_flags, const termios& saved, bool watch_dcd)
      : fd_(fd), owned_(owned), restore_flags_(restore_flags), saved_(saved), watch_dcd_(watch_dcd) {}
  // The settings belong to the terminal, not to the descriptor, so they are written back even when
  // a private descriptor is about to be closed. Closing comes last because the other two calls
  // need fd_ open.
  ~SerialLine() override {
    tcsetattr(fd_, TCSANOW, &saved_);
    if (restore_flags_ >= 0) fcntl(fd_, F_SETFL, restore_flags_);
    if (owned_) close(fd_);
  }
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  size_t read_some(std::span<uint8_t> into) override {
    if (watch_.hung || into.empty()) return 0;
    ssize_t n = read(fd_, into.data(), into.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0 || !would_block(errno)) watch_.hung = true;  // a hung-up terminal reads as end of file or EIO
    return 0;
  }

  // May take only part of `bytes`, and the caller has to offer the rest again. A result of 0 means
  // a full driver queue or a line that has ended; watch_.hung tells them apart.
  size_t write_some(std::span<const uint8_t> bytes) override {
    if (watch_.hung || bytes.empty()) return 0;
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (!would_block(errno)) watch_.hung = true;
    return 0;
  }

  int wait_handle() const override { return fd_; }

  bool hung_up() override {
    return watch_.ask([this] { look_at_line(); });
  }

  void check_line() override {
    watch_.check_now([this] { look_at_line(); });
  }

  // The driver's output queue (a UART's few KiB; on a pty what the other
  // side has not read) goes with what the door had queued.
  void discard_output() override { tcflush(fd_, TCOFLUSH); }

  bool is_serial_line() const override { return true; }

  std::optional<LineSettings> line_settings() const override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return std::nullopt;
    return settings_from_termios(t);
  }

  // True only when the line now has exactly these settings (a pty, for
  // one, keeps 8 data bits and no parity whatever it is told).
  bool set_line_settings(const LineSettings& s) override {
    termios t{};
    // Starting from the line's current record keeps raw mode and flow control as they are while
    // rate and framing change.
    if (tcgetattr(fd_, &t) != 0 || !settings_into_termios(s, t)) return false;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    // tcsetattr succeeds when it could make any one of the changes, so only reading the line back
    // shows whether all of them took.
    return line_settings() == s;
  }

  // Lines without modem control (a pty) ignore it.
  void set_modem(bool dtr, bool rts) override {
    // Each signal lands in exactly one mask: dtr true with rts false gives raise = TIOCM_DTR and
    // lower = TIOCM_RTS. TIOCMBIS and TIOCMBIC alter just the bits named, so other modem bits
    // stay.
    int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int lower = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (raise != 0) ioctl(fd_, TIOCMBIS, &raise);
    if (lower != 0) ioctl(fd_, TIOCMBIC, &lower);
  }

 private:
  // A hang-up seen while unread bytes remain is left to the reads, so the
  // caller's last bytes are delivered; a dropped DCD ends the line at once.
  void look_at_line() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      if (p.revents & POLLNVAL) {
        watch_.hung = true;
        return;
      }
      if (p.revents & (POLLHUP | POLLERR)) {
        int pending = 0;
        // With 5 bytes pending the flag stays clear and read_some can still fetch them; with none
        // pending, or no count to be had, the line ends here.
        if ((p.revents & POLLIN) == 0 || ioctl(fd_, FIONREAD, &pending) != 0 || pending == 0) {
          watch_.hung = true;
          return;
        }
      }
    }
    if (watch_dcd_) {
      int bits = 0;
      // A failing TIOCMGET counts as lost carrier. That cannot hit a line that never had modem
      // status, because make_serial_line turns watch_dcd off for it.
      if (ioctl(fd_, TIOCMGET, &bits) != 0 || (bits & TIOCM_CD) == 0) watch_.hung = true;
    }
  }

  int fd_;
  bool owned_;
  // The file status flags to put back, or -1 when there are none to restore.
  int restore_flags_;
  termios saved_;
  bool watch_dcd_;
  HangUpWatch watch_;
};

// Takes over `fd` (a terminal) for the connection; on failure everything
// is put back as found.
std::unique_ptr<Connection> make_serial_line(int fd, bool owned, int restore_flags, bool watch_dcd,
                                             const std::string& name, std::string& error) {
  auto undo = [&] {
    if (restore_flags >= 0) fcntl(fd, F_SETFL, restore_flags);
    if (owned) close(fd);
  };
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    // The message is made before undo runs, since fcntl and close may overwrite errno.
    error = errno == ENOTTY ? name + " is not a terminal" : errno_text(name);
    undo();
    return nullptr;
  }
  if (watch_dcd) {
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0) {
      watch_dcd = false;  // no modem status on this line
    } else if ((bits & TIOCM_CD) == 0) {
      error = name + ": no carrier (DCD is low); add \",nodcd\" for a line without DCD";
      undo();
      return nullptr;
    }
  }
  termios raw = raw_mode(saved);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    error = errno_text(name + ": cannot set raw mode");
    undo();
    return nullptr;
  }
  install_line_signals();
  // From here the destructor takes over the work of undo and also writes `saved` back.
  return std::make_unique<SerialLine>(fd, owned, restore_flags, saved, watch_dcd);
}

}  // namespace

LineSettings settings_from_termios(const termios& t) {
  LineSettings s;
  // Only the output speed is read; a different input speed would not show in the result.
  s.rate = rate_of(cfgetospeed(&t));
  // PARODD counts only while PARENB is set. A record with PARENB, CS7 and neither PARODD nor
  // CSTOPB reads as 'E', 7 data bits and 1 stop bit.
  s.parity = (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
  switch (t.c_cflag & CSIZE) {
    case CS5:
      s.data_bits = 5;
      break;
    case CS6:
      s.data_bits = 6;
      break;
    case CS7:
      s.data_bits = 7;
      break;
    default:
      s.data_bits = 8;
      break;
  }
  s.stop_bits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return s;
}

bool settings_into_termios(const LineSettings& s, termios& t) {
  speed_t code;
  if (!speed_code(s.rate, code)) return false;
  tcflag_t size;
  switch (s.data_bits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return false;
  }
  if (s.stop_bits != 1 && s.stop_bits != 2) return false;
  if (s.parity != 'N' && s.parity != 'O' && s.parity != 'E') return false;
  // Work goes on in a copy, so a speed call that fails after the framing bits were changed still
  // leaves `t` as it was.
  termios changed = t;
  // The size is a multi-bit field, not a set of flags, so it must be cleared before the new value
  // is put in; or-ing CS7 over CS8 would not give 7 bits.
  changed.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  changed.c_cflag |= size;
  if (s.parity != 'N') changed.c_cflag |= PARENB;
  if (s.parity == 'O') changed.c_cflag |= PARODD;
  if (s.stop_bits == 2) changed.c_cflag |= CSTOPB;
  if (cfsetispeed(&changed, code) != 0 || cfsetospeed(&changed, code) != 0) return false;
  t = changed;
  return true;
}

bool serial_rate_supported(int32_t rate) {
  speed_t code;
  return speed_code(rate, code);
}

std::unique_ptr<Connection> open_serial_device(const std::string& path, bool watch_dcd, std::string& error) {
  // O_NONBLOCK also keeps open itself from waiting for carrier on a line whose CLOCAL is not yet
  // set.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno_text(path + ": cannot open");
    return nullptr;
  }
  return make_serial_line(fd, true, -1, watch_dcd, path, error);
}

std::unique_ptr<Connection> serial_line_on_descriptor(int fd, bool watch_dcd, std::string& error) {
  std::string name = "descriptor " + std::to_string(fd);
  if (!isatty(fd)) {
    error = errno == EBADF ? errno_text(name) : name + " is not a terminal";
    return nullptr;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Opening through /proc makes a new file description, where a dup would share the old one, so
  // O_NONBLOCK does not reach the BBS's descriptor. The connection owns and closes this one only.
  int private_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (private_fd >= 0) return make_serial_line(private_fd, true, -1, watch_dcd, name, error);
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    error = errno_text(name);
    return nullptr;
  }
  // Stays -1 when O_NONBLOCK was already on, so the destructor leaves the flags alone; otherwise
  // it holds the flags as they were before the change.
  int restore = -1;
  if ((flags & O_NONBLOCK) == 0) {
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      error = errno_text(name);
      return nullptr;
    }
    restore = flags;
  }
  return make_serial_line(fd, false, restore, watch_dcd, name, error);
}

}  // namespace zolt
