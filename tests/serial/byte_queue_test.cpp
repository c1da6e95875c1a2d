/*
 * Checks a fixed-size byte ring through its single-byte calls and its span calls, including order
 * across the wrap and counts larger than the ring.
 */
#include "serial/byte_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace zolt {
namespace {

std::string drain(ByteQueue& q) {
  std::string out;
  while (!q.empty()) {
    // A span covers one contiguous run, so wrapped contents take a second pass.
    auto run = q.front_span();
    out.append(reinterpret_cast<const char*>(run.data()), run.size());
    q.consume(run.size());
  }
  return out;
}

TEST(ByteQueue, KeepsOrderAcrossTheEndOfTheRing) {
  ByteQueue q(8);
  for (char c : std::string("abcdef")) ASSERT_TRUE(q.push(static_cast<uint8_t>(c)));
  EXPECT_EQ(q.pop(), 'a');
  EXPECT_EQ(q.pop(), 'b');
  EXPECT_EQ(q.pop(), 'c');
  // With slots 0 to 2 freed, g and h fill slots 6 and 7, and ijk wraps into 0 to 2.
  for (char c : std::string("ghijk")) ASSERT_TRUE(q.push(static_cast<uint8_t>(c)));
  EXPECT_TRUE(q.full());
  EXPECT_FALSE(q.push('z'));
  // The queued run is split by the ring's end: two spans, in order.
  EXPECT_EQ(q.front_span().size(), 5u);
  EXPECT_EQ(drain(q), "defghijk");
}

TEST(ByteQueue, FreeSpaceIsOfferedInPieces) {
  ByteQueue q(8);
  auto room = q.back_span();
  ASSERT_EQ(room.size(), 8u);
  room[0] = 'x';
  room[1] = 'y';
  q.commit(2);
  q.pop();
  q.push('1');
  q.push('2');
  q.push('3');
  q.push('4');
  q.push('5');
  q.push('6');  // tail at the ring's end now
  auto wrapped = q.back_span();
  ASSERT_EQ(wrapped.size(), 1u);  // the slot the popped byte left
  wrapped[0] = '7';
  q.commit(1);
  EXPECT_TRUE(q.full());
  EXPECT_TRUE(q.back_span().empty());
  EXPECT_EQ(drain(q), "y1234567");
}

TEST(ByteQueue, CommitNeverOverfills) {
  ByteQueue q(4);
  // Oversized counts are clamped: commit stops at the 4 free slots, and consume at the 4 queued
  // bytes.
  q.commit(10);
  EXPECT_EQ(q.size(), 4u);
  q.consume(10);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.pop(), 0);
}

}  // namespace
}  // namespace zolt
