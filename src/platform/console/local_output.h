// Output to a local descriptor (standard output, the sysop's terminal) that
// never holds the door: bytes go through a bounded buffer and are written
// without blocking, as much as the descriptor takes now. A reader that
// does not read (a pipe nobody empties, a terminal stopped with Ctrl-S or
// gone) costs the door nothing: what does not fit in the buffer is dropped
// and counted, and the caller's line, the guards and the hang-up check go
// on. A regular file is written as it is (writing to it does not wait for
// a reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zolt {

class LocalOutput {
 public:
  static constexpr size_t kDefaultLimit = 1 << 20;

  // `fd` stays open and is not changed: a descriptor of its own, opened
  // without blocking, is used where the system gives one (a pipe, a
  // terminal); a socket is written with a non-blocking send.
  explicit LocalOutput(int fd, size_t limit = kDefaultLimit);
  ~LocalOutput();
  LocalOutput(const LocalOutput&) = delete;
  LocalOutput& operator=(const LocalOutput&) = delete;

  // Queues the bytes (as far as the buffer has room; the rest is dropped)
  // and writes what the descriptor takes now.
  void write(std::string_view bytes);
  // Writes what the descriptor takes now.
  void flush_some();
  // Waits up to `limit_ms` in all for the descriptor to take what is
  // queued (the end of a run); what is left then is dropped.
  void drain(int limit_ms);

  // Drops what is queued (counted as dropped).
  void drop_queued() { drop_all(); }
  // Counts bytes as dropped that were never queued.
  void count_dropped(size_t n) { dropped_ += n; }

  // Bytes dropped so far.
  uint64_t dropped() const { return dropped_; }
  size_t queued() const { return queue_.size() - sent_; }
  size_t limit() const { return limit_; }
  // Whether the reader is gone for good (everything written is dropped).
  bool gone() const { return gone_; }
  // The descriptor to wait on for room to write.
  int wait_fd() const { return own_fd_ >= 0 ? own_fd_ : fd_; }

 private:
  enum class Kind { File, Socket, Stream };
  // Writes without blocking; bytes taken, 0 when none now, -1 when the
  // reader is gone for good.
  long try_write(const char* data, size_t n);
  void drop_all();

  int fd_ = -1;
  int own_fd_ = -1;  // a non-blocking descriptor of the same file, or -1
  Kind kind_ = Kind::Stream;
  bool gone_ = false;
  size_t limit_;
  std::string queue_;
  size_t sent_ = 0;  // bytes of queue_ already written
  uint64_t dropped_ = 0;
};

}  // namespace zolt
