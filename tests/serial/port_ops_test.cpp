/*
 * Drives the port operations against an in-memory line, with a clock and an environment the tests
 * control, and checks both the bytes that pass and the status each operation leaves. Most tests
 * open a port, play the caller by sending bytes, limiting writes or hanging up, then call the
 * operations and compare the line's written text, its write calls and the clock's waits. Output
 * sits in a transmit queue until a drain, a threshold, a wait or a close sends it, so the order of
 * put, check and drain matters. The operations share one current port and one status, so an
 * earlier call can decide what a later check sees.
 */
#include "serial/port_ops.h"
#include "serial/port_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "memory_port_fixture.h"
#include "platform/system.h"
#include "support/case_name.h"
#include "support/memory_connection.h"
#include "support/slow_line.h"
#include "util/console_services.h"
#include "util/exit_chain.h"
#include "util/shared_utilities.h"

namespace zolt {
namespace {

using PortOps = MemoryPortTest;

// The alphabet repeats every 26 bytes, so index 26 is 'a' again. Comparing the whole string shows
// lost, doubled or swapped neighbouring bytes as well as a wrong length.
std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// ---- Bytes from the caller ------------------------------------------------

TEST_F(PortOps, BytesFromTheCallerArriveInOrder) {
  open_port();
  // A hex escape takes in every hex digit that follows it, so \x1b has to stay at the end of the
  // literal.
  line.send_from_caller("AB\x1b");
  EXPECT_TRUE(port_char_ready());
  EXPECT_EQ(port_get_char(), 'A');
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_EQ(port_get_char(), 'B');
  EXPECT_EQ(port_get_char_timed(2), 0x1B);
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_FALSE(port_char_ready());
  EXPECT_EQ(clock.waits(), 0u);  // bytes that are there need no wait
}

// The name labels the case in the test's name, where GoogleTest accepts only letters, digits and
// underscores and wants each name once in the suite.
struct TimeOutCase {
  const char* name;
  int32_t ticks;
};

class TimedGet : public MemoryPortTest, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(TimedGet, TimesOutAfterTheTicksWithoutSpinning) {
  open_port();
  const int32_t ticks = GetParam().ticks;
  int32_t before = clock.bios_ticks();
  EXPECT_EQ(port_get_char_timed(ticks), 0xFF);
  EXPECT_EQ(port_status(), kPortTimeOut);
  int32_t waited = clock.bios_ticks() - before;
  // The wait may start partway through a tick, so one extra tick is allowed: 5 ticks may show as 5
  // or 6, but not as 4.
  EXPECT_GE(waited, ticks);
  EXPECT_LE(waited, ticks + 1);
  // Sleeps of about a tick each, not a busy loop of tiny ones.
  EXPECT_LE(clock.waits(), static_cast<uint64_t>(ticks) + 2);
}

INSTANTIATE_TEST_SUITE_P(Ticks, TimedGet,
                         ::testing::Values(TimeOutCase{"0_ticks", 0}, TimeOutCase{"1_ticks", 1},
                                           TimeOutCase{"2_ticks", 2}, TimeOutCase{"5_ticks", 5},
                                           TimeOutCase{"18_ticks", 18}, TimeOutCase{"91_ticks", 91}),
                         testing::CaseName());

TEST_F(PortOps, TimedGetRunsAcrossMidnight) {
  open_port();
  // Starts two ticks before the count goes back to 0. Five ticks on, it reads 3, or 4 with the
  // extra tick. A deadline of kTicksPerDay + 3 compared with the bare count would not be reached.
  clock.set_ticks(kTicksPerDay - 2);
  EXPECT_EQ(port_get_char_timed(5), 0xFF);
  EXPECT_EQ(port_status(), kPortTimeOut);
  int32_t now = clock.bios_ticks();
  EXPECT_GE(now, 3);
  EXPECT_LE(now, 4);
}

TEST_F(PortOps, StatusStaysUntilTheNextOperationThatSetsIt) {
  open_port();
  port_get_char_timed(1);
  ASSERT_EQ(port_status(), kPortTimeOut);
  // These three only ask about the port, so the time-out from the read above has to outlast them.
  port_char_ready();
  port_tx_ready();
  port_carrier();
  EXPECT_EQ(port_status(), kPortTimeOut);
  port_clear_status();
  EXPECT_EQ(port_status(), kPortOk);
  // Sets the time-out again, so that the kPortOk below must come from the put and not from the
  // clear.
  port_get_char_timed(0);
  port_put_char('x');
  EXPECT_EQ(port_status(), kPortOk);
}

TEST_F(PortOps, StringTimedStopsAtMaxOrAtTheFirstTimeOut) {
  open_port();
  line.send_from_caller("abc");
  // Ends on the count of 2 without a wait and leaves the "c" for the next call.
  EXPECT_EQ(port_get_string_timed(2, 3), "ab");
  EXPECT_EQ(port_status(), kPortOk);
  // The byte that came before the time-out is still returned, so a caller must look at the status
  // to know that the string is short.
  EXPECT_EQ(port_get_string_timed(5, 3), "c");
  EXPECT_EQ(port_status(), kPortTimeOut);
}

TEST_F(PortOps, FlushInputDropsQueuedAndWaitingBytes) {
  open_port();
  line.send_from_caller("abc");
  ASSERT_TRUE(port_char_ready());  // now in the receive queue
  line.send_from_caller("def");    // still on the line
  port_flush_input();
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_FALSE(port_char_ready());
  // Shows that "def" was read off the line and dropped, not just left there to turn up later.
  EXPECT_EQ(line.unread(), 0u);
}

// ---- Bytes to the caller ----------------------------------------------------

TEST_F(PortOps, OutputIsQueuedAndWrittenInOneGo) {
  open_port();
  put_text("hello");
  EXPECT_EQ(line.written(), "");
  port_drain();
  EXPECT_EQ(line.written(), "hello");
  EXPECT_EQ(line.write_calls(), 1);
}

TEST_F(PortOps, AFillingQueueIsWrittenOutAtItsThreshold) {
  open_port();
  std::string text = pattern(2048);
  // 2047 bytes stay queued and the 2048th sends them all in a single write. That is half of the
  // 4096 that port_tx_ready reports for an emptied queue.
  put_text(std::string_view(text).substr(0, 2047));
  EXPECT_EQ(line.written(), "");
  put_text(std::string_view(text).substr(2047));
  EXPECT_EQ(line.written(), text);
  EXPECT_EQ(line.write_calls(), 1);
}

// Between the bytes of an output the door asks for keys too; the line is
// not looked at then (no system call per byte), but as soon as the queue
// has gone out the next question reads the line again, and a timed wait
// sends what was written first.
TEST_F(PortOps, WaitingForAKeySendsWhatWasWritten) {
  open_port();
  put_text("Name: ");
  line.send_from_caller("x");
  EXPECT_FALSE(port_char_ready());
  EXPECT_EQ(line.written(), "");
  port_drain();
  EXPECT_EQ(line.written(), "Name: ");
  EXPECT_TRUE(port_char_ready());
  EXPECT_EQ(port_get_char(), 'x');
  // Takes "Name: " away so that the check below sees only what the timed wait sends.
  line.take_written();
  put_text("? ");
  port_get_char_timed(1);
  EXPECT_EQ(line.written(), "? ");
}

TEST_F(PortOps, AnIdleTimeSliceSendsWhatWasWritten) {
  static System system;  // the utilities keep a pointer to it
  system.clock = &clock;
  set_util_system(system);
  open_port();
  put_text("Menu");
  give_time_slice();
  EXPECT_EQ(line.written(), "Menu");
  // The static System outlasts this test, so it must not keep a pointer to this test's clock.
  system.clock = nullptr;
}

TEST_F(PortOps, ShortWritesAreRetried) {
  open_port();
  line.set_write_limit(3);
  std::string text = pattern(100);
  put_text(text);
  port_drain();
  EXPECT_EQ(line.written(), text);
  // At 3 bytes a write, 33 writes carry 99 bytes and one more carries the last.
  EXPECT_EQ(line.write_calls(), 34);
}

// A caller slower than the door: a full queue waits (sleeping on the
// line) while the line takes bytes, so the door's sends lose nothing.
TEST_F(PortOps, AFullQueueWaitsForASlowCaller) {
  // The line takes 64 bytes a millisecond.
  testing::LineTaken taken;
  // Set before the open, because opening the port is what asks the factory for a line.
  connection_factory() = [&](const std::string&, std::string&) -> std::unique_ptr<Connection> {
    return std::make_unique<testing::SlowLine>(clock, taken, 64, 1);
  };
  open_port();
  std::string text = pattern(20000);
  // 20000 bytes are far more than the queue holds, so the sends have to wait on the way. At 64
  // bytes a millisecond the whole text needs about 313 ms of the test's clock.
  for (char c : text) ASSERT_EQ(port_send_byte(static_cast<uint8_t>(c)), kPortOk);
  EXPECT_GT(clock.waits(), 0u);
  // In 1000 ms the line can take 64000 bytes, more than the whole text, so a backlog is no reason
  // for bytes to be missing after the close.
  clock.advance_ms(1000);
  port_close();
  EXPECT_EQ(taken.bytes, text);
}

// A line that takes nothing at all while output waits is given up on after
// a while, as a caller who is gone: the carrier is reported lost, what
// waited is dropped, and later bytes do not wait again.
TEST_F(PortOps, ALineThatTakesNothingForLongIsAGoneCaller) {
  open_port();
  EXPECT_TRUE(port_carrier());
  line.set_write_limit(0);  // the caller takes nothing
  put_text(pattern(4096));
  int64_t waited = clock.waited_ms();
  // The clock was read after the queue was filled, so the stall time checked below is spent in
  // this call alone.
  port_tx_ready();
  EXPECT_GE(clock.waited_ms() - waited, int64_t{kTransmitStallSeconds} * 1000 - 100);
  EXPECT_FALSE(port_carrier());
  waited = clock.waited_ms();
  // Twice the queue's size: if a gone caller still held up output, the queue would fill again and
  // the total wait would pass the 1000 ms allowed below.
  for (char c : pattern(8192)) port_put_char(static_cast<uint8_t>(c));
  EXPECT_EQ(port_status(), kPortHungUp);
  // A run is taken whole and dropped, so a sender that sends until all is
  // taken does not go round for ever.
  const std::string run = pattern(5000);
  EXPECT_EQ(port_send_run({reinterpret_cast<const uint8_t*>(run.data()), run.size()}), run.size());
  EXPECT_EQ(port_status(), kPortHungUp);
  EXPECT_LT(clock.waited_ms() - waited, 1000);
  // The line takes bytes again, yet the loss is final and none of the dropped output may appear on
  // it.
  line.set_write_limit(MemoryConnection::kUnlimited);
  EXPECT_FALSE(port_carrier());  // it stays gone
  EXPECT_EQ(line.written(), "");
}

TEST_F(PortOps, FlushOutputSendsWhatTheLineTakesAndDropsTheRest) {
  open_port();
  put_text("sent");
  port_flush_output();
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_EQ(line.take_written(), "sent");

  line.set_write_limit(2);
  put_text("abcdef");
  // Six bytes are below the write threshold and still queued here. With the line now taking
  // nothing, the flush can only drop them.
  line.set_write_limit(0);
  port_flush_output();
  // The full 4096 shows an empty queue, and the drain below shows that nothing was kept back
  // elsewhere.
  EXPECT_EQ(port_tx_ready(), 4096);
  line.set_write_limit(MemoryConnection::kUnlimited);
  port_drain();
  EXPECT_EQ(line.written(), "");
}

// ---- Hang-up ------------------------------------------------------------------

TEST_F(PortOps, CarrierIsLostWhenTheCallerHangsUp) {
  open_port();
  EXPECT_TRUE(port_carrier());
  line.hang_up();
  EXPECT_FALSE(port_carrier());
  EXPECT_FALSE(port_char_ready());

  port_put_char('x');
  EXPECT_EQ(port_status(), kPortHungUp);
  EXPECT_EQ(port_get_char_timed(5), 0xFF);
  // A time-out and a lost caller both return 0xFF from the timed read, so the status is what tells
  // them apart.
  EXPECT_EQ(port_status(), kPortHungUp);  // not a time-out
  EXPECT_EQ(port_get_char(), 0);          // returns instead of waiting on
  EXPECT_EQ(port_status(), kPortHungUp);
  EXPECT_EQ(port_get_string_timed(3, 1), "");
  EXPECT_EQ(port_status(), kPortHungUp);
}

TEST_F(PortOps, ADroppedDcdOnASerialLineIsAHangUp) {
  line.set_line(LineSettings{19200, 'N', 8, 1});
  open_port();
  line.set_dcd(true);
  EXPECT_TRUE(port_carrier());
  // Only DCD drops here and hang_up is not called, so the signal alone has to count as the loss.
  line.set_dcd(false);
  EXPECT_FALSE(port_carrier());
  port_put_char('x');
  EXPECT_EQ(port_status(), kPortHungUp);
}

TEST_F(PortOps, AHangUpDuringAWaitEndsTheWait) {
  open_port();
  put_text("x");
  // Output that cannot leave is queued when the wait begins. Neither it nor the 182 ticks may
  // delay the return, hence the zero waits below.
  line.set_write_limit(0);
  line.hang_up();
  EXPECT_EQ(port_get_char_timed(182), 0xFF);
  EXPECT_EQ(port_status(), kPortHungUp);
  EXPECT_EQ(clock.waits(), 0u);
}

// ---- Opening and closing --------------------------------------------------------

TEST_F(PortOps, EachComPortIsTheLineItsVariableNames) {
  env.vars["ZOLT_COM2"] = "tcp:127.0.0.1:2323";
  port_open_keep(0, 4096, 4096);
  port_open_keep(1, 4096, 4096);
  // COM1 has no variable set and falls back to its serial device, while COM2 uses the value given.
  // Ports count from 0, so index 1 reads ZOLT_COM2.
  EXPECT_EQ(asked_for, (std::vector<std::string>{"/dev/ttyS0", "tcp:127.0.0.1:2323"}));
}

TEST_F(PortOps, OperationsActOnThePortOpenedLast) {
  lines["a"] = MemoryConnection();
  lines["b"] = MemoryConnection();
  env.vars["ZOLT_COM1"] = "a";
  env.vars["ZOLT_COM2"] = "b";
  port_open_keep(0, 0, 0);
  port_open_keep(1, 0, 0);
  put_text("to b");
  port_drain();
  EXPECT_EQ(lines["b"].written(), "to b");
  EXPECT_EQ(lines["a"].written(), "");
  port_open_keep(0, 0, 0);  // already open: kept and made current
  // Still two requests after three opens: the third found port 0 open and only made it current.
  EXPECT_EQ(asked_for.size(), 2u);
  put_text("to a");
  port_drain();
  EXPECT_EQ(lines["a"].written(), "to a");
}

TEST_F(PortOps, AFailedOpenLeavesStatusAndReason) {
  connection_factory() = [](const std::string&, std::string& error) -> std::unique_ptr<Connection> {
    error = "no such line";
    return nullptr;
  };
  port_open_keep(0, 4096, 4096);
  EXPECT_EQ(port_status(), kPortOpenFailed);
  EXPECT_FALSE(port_is_open());
  // The text must name the variable to correct as well as carry the factory's own reason.
  EXPECT_NE(port_error_text().find("ZOLT_COM1"), std::string::npos);
  EXPECT_NE(port_error_text().find("no such line"), std::string::npos);
}

// The reason is looked for anywhere in the error text, so a case needs only the part that marks
// its failure.
struct RealFactoryCase {
  const char* name;
  const char* value;  // ZOLT_COM1, or nullptr for unset
  const char* reason;
};

class RealFactory : public MemoryPortTest, public ::testing::WithParamInterface<RealFactoryCase> {};

TEST_P(RealFactory, UnsupportedLinesFailTheOpen) {
  // Puts the real factory in place of the memory lines, so each value is parsed and tried for
  // real. Each case has to fail at once, as no caller will ever dial in.
  connection_factory() = open_connection;
  if (GetParam().value) env.vars["ZOLT_COM1"] = GetParam().value;
  port_open_keep(0, 4096, 4096);
  EXPECT_EQ(port_status(), kPortOpenFailed);
  EXPECT_NE(port_error_text().find(GetParam().reason), std::string::npos) << port_error_text();
}

// "Bad file descriptor" is the system's wording for EBADF, so that case relies on the C library's
// text and on descriptor 987654 not being open.
INSTANTIATE_TEST_SUITE_P(Values, RealFactory,
                         ::testing::Values(RealFactoryCase{"missing_device", "/nonexistent/ttyS0", "cannot open"},
                                           RealFactoryCase{"unknown_option", "tcp:127.0.0.1:2323,bogus",
                                                           "unknown option \"bogus\""},
                                           RealFactoryCase{"closed_descriptor", "fd:987654", "Bad file descriptor"},
                                           RealFactoryCase{"unknown_connection", "nonsense", "unknown connection"}),
                         testing::CaseName());

TEST_F(PortOps, PortIndexOutOfRangeIsRefused) {
  port_open_keep(-1, 4096, 4096);
  EXPECT_EQ(port_status(), kPortBadIndex);
  port_open_keep(16, 4096, 4096);
  EXPECT_EQ(port_status(), kPortBadIndex);
  // The index is checked first, so a refused open does not reach the factory.
  EXPECT_TRUE(asked_for.empty());
}

TEST_F(PortOps, OperationsWithoutAnOpenPortReportIt) {
  const std::vector<std::pair<const char*, std::function<void()>>> ops = {
      {"get_char", [] { port_get_char(); }},
      {"get_char_timed", [] { EXPECT_EQ(port_get_char_timed(2), 0xFF); }},
      {"get_string_timed", [] { port_get_string_timed(3, 2); }},
      {"put_char", [] { port_put_char('x'); }},
      {"get_line", [] { port_get_line(); }},
      {"set_modem", [] { port_set_modem(true, true); }},
      {"save_state", [] { port_save_state(); }},
      {"restore_state", [] { port_restore_state(PortImage{}); }},
      {"flush_input", [] { port_flush_input(); }},
      {"flush_output", [] { port_flush_output(); }},
      {"close", [] { port_close(); }},
  };
  for (const auto& [name, op] : ops) {
    // Cleared before each operation, so that each has to report the missing port itself and cannot
    // pass on the status of the one before.
    port_clear_status();
    op();
    EXPECT_EQ(port_status(), kPortNotOpen) << name;
  }
  // The questions give their "nothing there" answers without a port: no byte, no room, no carrier,
  // and -1 for a handle to wait on.
  EXPECT_FALSE(port_char_ready());
  EXPECT_EQ(port_tx_ready(), 0);
  EXPECT_FALSE(port_carrier());
  EXPECT_EQ(port_wait_handle(), -1);
}

TEST_F(PortOps, CloseSendsTheLastBytesAndDropsTheLine) {
  open_port();
  put_text("bye");
  port_close();
  EXPECT_EQ(port_status(), kPortOk);
  EXPECT_EQ(line.written(), "bye");
  EXPECT_FALSE(port_is_open());
  EXPECT_FALSE(port_carrier());
}

TEST_F(PortOps, TheExitHandlerClosesEveryOpenPort) {
  lines["a"] = MemoryConnection();
  lines["b"] = MemoryConnection();
  env.vars["ZOLT_COM1"] = "a";
  env.vars["ZOLT_COM2"] = "b";
  port_open_keep(0, 0, 0);
  put_text("one");
  port_open_keep(1, 0, 0);
  put_text("two");
  // "one" is still queued on port 0 although port 1 is current by now, so the handler must send
  // and close more than the current port.
  run_exit_chain();
  EXPECT_EQ(lines["a"].written(), "one");
  EXPECT_EQ(lines["b"].written(), "two");
  EXPECT_FALSE(port_is_open());
  port_open_keep(0, 0, 0);  // closed: opening again asks for the line again
  EXPECT_EQ(asked_for.size(), 3u);
}

TEST_F(PortOps, TheExitHandlerWaitsABoundedTimeForAStalledCaller) {
  open_port();
  put_text("stuck");
  line.set_write_limit(0);
  run_exit_chain();
  EXPECT_FALSE(port_is_open());
  // The handler gives the stalled caller some time, but at most 2000 ms, and closes the port even
  // though "stuck" cannot be sent.
  EXPECT_GT(clock.waited_ms(), 0);
  EXPECT_LE(clock.waited_ms(), 2000);
}

TEST_F(PortOps, TheExitHandlerRunsTheOlderHandlersToo) {
  // The order matters: the chain is emptied, the older handler goes in, and only then are the
  // serial drivers set up on top of it. The handler refers to a local variable, so the chain has
  // to run within this test.
  reset_exit_chain();
  bool older_ran = false;
  push_exit_handler("older", [&] { older_ran = true; });
  init_serial_drivers(clock, env);
  run_exit_chain();
  EXPECT_TRUE(older_ran);
}

}  // namespace
}  // namespace zolt
