// The caller's keys while output streams to the line: the line is looked at
// as the bytes go (every kKeyLookBytes queued, at each drain, on each tick
// of a wait for a slow line), a stop key discards what waits and holds
// later output back, and a timed wait can first send what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "memory_port_fixture.h"
#include "serial/port_ops.h"
#include "serial/port_transport.h"
#include "support/case_name.h"
#include "support/slow_line.h"

namespace zolt {
namespace {

std::string filler(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// How the door hands bytes to the port: one at a time, or runs of a size.
struct LookCase {
  const char* name;
  int tx_size;     // the transmit queue the port is opened with
  size_t run;      // 0: port_send_byte for each byte; else runs this long
  size_t at_most;  // bytes queued after the key's arrival before it is seen
};

class KeyLook : public MemoryPortTest, public ::testing::WithParamInterface<LookCase> {
 protected:
  // Sends `n` bytes in the case's way, stopping once a key shows; how many
  // were sent by then.
  size_t send_until_key(size_t n) {
    const std::string text = filler(n);
    size_t sent = 0;
    while (sent < n && !port_char_ready()) {
      if (GetParam().run == 0) {
        port_send_byte(static_cast<uint8_t>(text[sent]));
        ++sent;
      } else {
        const size_t k = std::min(GetParam().run, n - sent);
        sent += port_send_run({reinterpret_cast<const uint8_t*>(text.data() + sent), k});
      }
    }
    return sent;
  }
};

TEST_P(KeyLook, AKeySentDuringALongOutputIsSeenSoon) {
  select_device(1);
  port_open_keep(0, 4096, GetParam().tx_size);
  ASSERT_EQ(port_status(), kPortOk);
  // The output has begun (something waits for the line) when the key comes.
  port_send_byte('>');
  line.send_from_caller("k");
  const size_t sent = send_until_key(200000);
  EXPECT_LE(sent, GetParam().at_most);
  EXPECT_EQ(port_get_char(), 'k');
}

INSTANTIATE_TEST_SUITE_P(Ways, KeyLook,
                         ::testing::Values(LookCase{"bytes_socket_queue", 65536, 0, kKeyLookBytes},
                                           LookCase{"runs_of_100_socket_queue", 65536, 100, kKeyLookBytes + 100},
                                           LookCase{"runs_of_64k_socket_queue", 65536, 65536, 65536},
                                           LookCase{"bytes_serial_queue", 4096, 0, 2048},
                                           LookCase{"runs_of_300_serial_queue", 4096, 300, 2048 + 300}),
                         testing::CaseName());

// A run longer than kKeyLookBytes is looked into at each kKeyLookBytes:
// the look happens inside the run, so a stop key stops the rest of it.
TEST_F(MemoryPortTest, ALongRunIsLookedIntoEveryFewKilobytes) {
  select_device(1);
  port_open_keep(0, 4096, 65536);
  port_stop_output_on("\x03");
  const std::string text = filler(60000);
  port_send_byte('>');
  line.send_from_caller("\x03");
  EXPECT_EQ(port_send_run({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), text.size());
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_TRUE(port_output_stopped());
  port_drain();
  EXPECT_EQ(line.written(), "");  // what waited was discarded, the rest dropped
  EXPECT_EQ(port_get_char(), 0x03);
}

struct StopCase {
  const char* name;
  std::string keys;  // the stop keys set
  std::string sent;  // what the caller sends
  bool stops;
};

class StopKeys : public MemoryPortTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopKeys, AStopKeyDiscardsWhatWaitsAndDropsLaterOutput) {
  open_port();
  port_stop_output_on(GetParam().keys);
  const std::string before = filler(1000);
  for (char c : before) port_send_byte(static_cast<uint8_t>(c));
  line.send_from_caller(GetParam().sent);
  // The queue's drain at 2048 bytes looks at the line first.
  const std::string after = filler(3000);
  for (char c : after) ASSERT_EQ(port_send_byte(static_cast<uint8_t>(c)), kPortOk);
  port_drain();
  EXPECT_EQ(port_output_stopped(), GetParam().stops);
  EXPECT_EQ(line.written(), GetParam().stops ? "" : before + after);
  // The keys stay for the door to read.
  for (char c : GetParam().sent) EXPECT_EQ(port_get_char(), static_cast<uint8_t>(c));
  // Set again, the output goes out again.
  port_stop_output_on("");
  line.take_written();
  port_send_byte('z');
  port_drain();
  EXPECT_EQ(line.written(), "z");
}

INSTANTIATE_TEST_SUITE_P(Keys, StopKeys,
                         ::testing::Values(StopCase{"ctrl_c", "\x03\x13\x11", "\x03", true},
                                           StopCase{"ctrl_s", "\x03\x13\x11", "\x13", true},
                                           StopCase{"ctrl_q", "\x03\x13\x11", "\x11", true},
                                           StopCase{"ctrl_c_after_other_keys", "\x03\x13\x11", "ab\x03", true},
                                           StopCase{"another_key", "\x03\x13\x11", "x", false},
                                           StopCase{"no_stop_keys_set", "", "\x03", false}),
                         testing::CaseName());

// A line that takes nothing: the door waits for room, looking at the keys
// on every tick of the wait.
struct WaitCase {
  const char* name;
  std::string sent;
  int64_t waited_at_most_ms;
};

class KeysWhileOutputWaits : public MemoryPortTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(KeysWhileOutputWaits, TheLineIsLookedAtOnEveryTick) {
  open_port();
  port_stop_output_on("\x03");
  line.set_write_limit(0);
  for (char c : filler(4096)) port_put_char(static_cast<uint8_t>(c));
  line.send_from_caller(GetParam().sent);
  const int reads_before = line.read_calls();
  const int64_t waited = clock.waited_ms();
  port_tx_ready();  // a full queue: waits for the line
  const int64_t ms = clock.waited_ms() - waited;
  EXPECT_LE(ms, GetParam().waited_at_most_ms);
  // At least one look per tick of the wait.
  EXPECT_GE(line.read_calls() - reads_before, static_cast<int>(ms / 55));
  for (char c : GetParam().sent) EXPECT_EQ(port_get_char(), static_cast<uint8_t>(c));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysWhileOutputWaits,
                         ::testing::Values(WaitCase{"stop_key_ends_the_wait", "\x03", 55},
                                           WaitCase{"other_key_waits_on", "x",
                                                    int64_t{kTransmitStallSeconds} * 1000 + 100}),
                         testing::CaseName());

struct SendWaitingCase {
  const char* name;
  bool takes_nothing;
};

class SendWaiting : public MemoryPortTest, public ::testing::WithParamInterface<SendWaitingCase> {};

TEST_P(SendWaiting, WhatWaitsReachesTheLineBeforeTheWait) {
  // A line that takes 64 bytes a millisecond, or the memory line taking nothing.
  testing::LineTaken taken;
  if (!GetParam().takes_nothing) {
    connection_factory() = [&](const std::string&, std::string&) -> std::unique_ptr<Connection> {
      return std::make_unique<testing::SlowLine>(clock, taken, 64, 1);
    };
  }
  open_port();
  const std::string text = filler(3000);
  for (char c : text) port_put_char(static_cast<uint8_t>(c));
  if (GetParam().takes_nothing) line.set_write_limit(0);
  const int64_t waited = clock.waited_ms();
  port_send_waiting();
  EXPECT_FALSE(port_output_waiting());
  if (GetParam().takes_nothing) {
    // Given up after the no-progress time: the caller counts as gone.
    EXPECT_GE(clock.waited_ms() - waited, int64_t{kTransmitStallSeconds} * 1000 - 100);
    EXPECT_FALSE(port_carrier());
  } else {
    EXPECT_EQ(taken.bytes, text);
    EXPECT_LT(clock.waited_ms() - waited, 1000);
    EXPECT_TRUE(port_carrier());
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, SendWaiting,
                         ::testing::Values(SendWaitingCase{"slow_line", false},
                                           SendWaitingCase{"line_taking_nothing", true}),
                         testing::CaseName());

}  // namespace
}  // namespace zolt
