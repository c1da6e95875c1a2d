// What the system holds of the door's output on its way to the caller.
// A stop key discards what waits in the door's own queue at once, but the
// bytes the system has already taken still reach the caller; so the door
// lets the system take little more than the line carries away:
//
//   TCP socket          TCP_NOTSENT_LOWAT: the kernel takes no more once
//                       this many of its bytes are still unsent, and the
//                       socket polls writable only below that
//   AF_UNIX stream      SO_SNDBUF: what the caller has not read yet counts
//                       against the door's send buffer
//   pipe or FIFO        F_SETPIPE_SZ
//   terminal            nothing to bound (a pty's queue and a serial
//                       driver's hold a few KiB); a stop drops what its
//                       output queue still holds (tcflush)
//
// A line whose queue is already smaller is left as it is. A descriptor
// that is the BBS's gets its setting back when the connection ends: the
// same socket or pipe may serve the next program on the call.
#pragma once

#include <optional>

namespace zolt {

class OutputQueue {
 public:
  // Unsent bytes a TCP socket may hold, the send buffer of an AF_UNIX
  // socket as asked for (the kernel doubles it for its own bookkeeping),
  // and a pipe's size.
  static constexpr int kTcpUnsentBytes = 16384;
  static constexpr int kUnixSendBuffer = 24576;
  static constexpr int kPipeBytes = 32768;

  OutputQueue() = default;
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;
  ~OutputQueue() { restore(); }

  // Bounds the queue behind `fd`, the descriptor the door writes the
  // caller's bytes to. `borrowed`: the descriptor stays the BBS's.
  void bound(int fd, bool borrowed);
  // Puts a borrowed descriptor's setting back (once).
  void restore();
  // Drops what the system still holds for the line, where it can.
  void discard() const;

 private:
  enum class Kind { kOther, kTcp, kUnix, kPipe, kTerminal };
  Kind kind_ = Kind::kOther;
  int fd_ = -1;
  std::optional<int> saved_;  // the setting to put back, when changed
};

}  // namespace zolt
