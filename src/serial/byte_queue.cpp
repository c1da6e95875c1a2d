/*
 * Bytes enter at head_ + size_ and leave at head_, both wrapped at the capacity; because size_ is
 * kept separately, a full ring and an empty one can share the same head.
 */
#include "serial/byte_queue.h"

#include <algorithm>

namespace zolt {

void ByteQueue::reset(size_t capacity) {
  buf_.reset(capacity > 0 ? new uint8_t[capacity] : nullptr);
  capacity_ = capacity;
  clear();
}

bool ByteQueue::push(uint8_t b) {
  if (full()) return false;
  buf_[(head_ + size_) % capacity_] = b;
  ++size_;
  return true;
}

uint8_t ByteQueue::pop() {
  if (empty()) return 0;
  uint8_t b = buf_[head_];
  consume(1);
  return b;
}

std::span<const uint8_t> ByteQueue::front_span() const {
  if (empty()) return {};
  return {buf_.get() + head_, std::min(size_, capacity_ - head_)};
}

void ByteQueue::consume(size_t n) {
  n = std::min(n, size_);
  size_ -= n;
  // Restarting an emptied ring at 0 makes the next back_span the whole buffer, and keeps a
  // capacity of 0 out of the modulo.
  head_ = size_ == 0 ? 0 : (head_ + n) % capacity_;
}

std::span<uint8_t> ByteQueue::back_span() {
  if (full()) return {};
  size_t tail = (head_ + size_) % capacity_;
  // With capacity 8, head 6 and size 4, the tail is 2 and the piece runs 4 bytes up to the head.
  size_t len = tail >= head_ ? capacity_ - tail : head_ - tail;
  return {buf_.get() + tail, len};
}

void ByteQueue::commit(size_t n) { size_ += std::min(n, room()); }

}  // namespace zolt
