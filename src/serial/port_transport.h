// Moving bytes between a port's queues and its connection, shared by all
// drivers. Nothing here blocks: a drain writes what the line takes now, a
// receive reads what is there, and a wait sleeps in Clock::wait on the
// connection's handle (or, for a full transmit queue, on its writability
// and the handle of the layer's LineWaitWatch).
#pragma once

#include <cstdint>
#include <string>

#include "serial/serial_layer.h"

namespace zolt {

// The transmit queue is written out once it holds this share of its size.
size_t drain_threshold(const SerialPort& port);

// Opens the connection ZOLT_COM<index + 1> names (/dev/ttyS<index> when
// unset) through the layer's factory and sizes the queues (the transmit
// queue at least as large as the line gathers its output, Connection::
// output_gathering).
uint16_t connect_port(SerialPort& port, int rx_size, int tx_size);
// Drains the transmit queue within a bounded wait, then drops the line.
void disconnect_port(SerialPort& port);

// Reads what the connection has into the free space of the receive queue.
// A stop key among the bytes read stops the output (SerialPort::stop_keys).
void receive_available(SerialPort& port);
// The caller's keys are looked at at least once per this many bytes queued
// for the line.
inline constexpr size_t kKeyLookBytes = 4096;
// receive_available, and the count of bytes queued since starts again.
void look_for_keys(SerialPort& port);
// Writes queued bytes until the queue is empty or the line takes no more;
// short writes are retried. After a hang-up, and while the output is
// stopped, the queue is emptied.
void drain_transmit(SerialPort& port);
// drain_transmit and a look at the line for keys: before the writes while
// stop keys are set, else after them.
void drain_and_look(SerialPort& port);
// With a full transmit queue: drains it, and while it stays full sleeps on
// the line's writability until the line takes bytes, so a caller slower
// than the door loses no output; the line is looked at for keys on every
// tick of the wait, and the layer's LineWaitWatch runs after every sleep
// (its handle wakes the sleep). Gives up when the caller hangs up, a stop
// key stops the output, or the line has taken nothing for the stall limit
// (SerialLayer::stall_seconds). Entered from the watch, it only drains.
void wait_for_transmit_room(SerialPort& port);
// The same wait until the queue is empty: what was written reaches the line
// before the door waits for something else (a pause with its text shown).
void wait_for_transmit_empty(SerialPort& port);
// Waits until a byte is queued, the caller hangs up, or `ticks` BIOS ticks
// have passed (ticks < 0: no limit). True when a byte is there.
bool wait_for_byte(SerialPort& port, int32_t ticks);

// Ticks from `start` to `now` on the BIOS counter, across midnight.
int32_t ticks_between(int32_t start, int32_t now);

}  // namespace zolt
