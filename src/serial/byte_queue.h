// A fixed-size ring of bytes. The free space and the queued bytes are
// offered as contiguous spans, so a whole run moves in one read or write.
// The ring's bytes are not cleared: a byte is read only after it was
// written, and a large queue costs the process only the pages it uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zolt {

class ByteQueue {
 public:
  ByteQueue() = default;
  explicit ByteQueue(size_t capacity) { reset(capacity); }
  void reset(size_t capacity);  // empties the queue and sets its size

  size_t capacity() const { return capacity_; }
  size_t size() const { return size_; }
  size_t room() const { return capacity_ - size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == capacity_; }
  void clear() { head_ = size_ = 0; }

  bool push(uint8_t b);  // false when full
  uint8_t pop();         // 0 when empty

  // The oldest queued bytes that lie in one piece; consume() removes them.
  std::span<const uint8_t> front_span() const;
  void consume(size_t n);
  // The free space after the newest byte that lies in one piece; commit()
  // appends the bytes written there.
  std::span<uint8_t> back_span();
  void commit(size_t n);

 private:
  std::unique_ptr<uint8_t[]> buf_;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace zolt
