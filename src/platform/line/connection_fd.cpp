/*
 * Sorts a descriptor by what fstat and isatty report: a socket goes to the stream connection as
 * both its ends, a terminal to the serial line, and the rest is refused.
 */
#include "platform/line/connection_fd.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/line/connection_serial.h"
#include "platform/line/connection_stream.h"

namespace zolt {

std::unique_ptr<Connection> handed_over_connection(int fd, bool watch_dcd, std::string& error) {
  std::string name = "descriptor " + std::to_string(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // Copied at once, because building the message may change errno before it is compared with
    // EBADF.
    const int err = errno;
    error = name + ": " + std::strerror(err) +
            (err == EBADF ? " (it is not open: the BBS must hand the caller's line over as descriptor " +
                                std::to_string(fd) + ")"
                          : "");
    return nullptr;
  }
  if (S_ISSOCK(st.st_mode)) return stream_connection(fd, fd, false, error);
  if (isatty(fd)) return serial_line_on_descriptor(fd, watch_dcd, error);
  error = name + " is neither a socket nor a terminal: name the caller's line that the BBS hands over";
  return nullptr;
}

}  // namespace zolt
