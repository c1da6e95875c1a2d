// The door's port operations. They act on the port that port_open_keep
// opened last, through the driver of the device selected at that time (the
// UART driver until a device is selected). Port index 0 is COM1.
//
// Every operation except port_char_ready, port_tx_ready and port_carrier
// leaves a status word (serial/port_status.h); it keeps its value until the
// next such operation. After the caller hangs up, reads and writes leave
// kPortHungUp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/line/connection.h"
#include "serial/device_codes.h"
#include "serial/port_status.h"
#include "serial/uart_image.h"

namespace zolt {

// Driver selection: the device codes (serial/device_codes.h) kDeviceUart
// "Uart", kDeviceFossil "Fossil", kDeviceInt14 "Int14", kDeviceDigi14
// "Digi14"; any other code selects "None", which opens no port.
void select_device(int device_code);
int selected_device();
// "Uart", "Fossil", "Int14", "Digi14", else "None".
std::string_view device_name(int device_code);

// UART settings of a port for the UART driver's next open: base 0 leaves the
// base; vector 0 means IRQ + 8 below IRQ 8, else IRQ + 0x68.
void port_set_uart(int index, uint16_t base, uint8_t irq, uint8_t vector);
// Opens the port with queues of the given sizes (0: 4096); leaves the rate
// and framing as the line has them. An open port is kept and made current.
void port_open_keep(int index, int rx_size, int tx_size);
// What port_close does besides closing (UART driver): put back the
// registers found at open; lower DTR and RTS. Defaults: restore, keep DTR.
void port_close_options(bool restore_registers, bool lower_dtr_rts);
// Closes the current port; queued output goes out first (bounded wait).
void port_close();
bool port_is_open();
// Why the last open failed, for the log.
const std::string& port_error_text();

LineSettings port_get_line();
void port_set_modem(bool dtr, bool rts);
PortImage port_save_state();
void port_restore_state(const PortImage& image);

// The UART at `base`: 0 none, 1 8250B, 2 8250A/16450, 3 16550, 4 16550A.
// Every open line is buffered, and shows as a 16550A.
uint8_t uart_type(uint16_t base);
void uart_fifo(uint16_t base, bool on, int trigger_level);
uint16_t port_uart_base();  // base of the current port, 0 when none

bool port_char_ready();
uint8_t port_get_char();  // waits for a byte (or the caller's hang-up)
// A byte within `ticks` BIOS ticks; on time-out 0xFF and kPortTimeOut.
uint8_t port_get_char_timed(int32_t ticks);
// Up to `max` bytes, each within `ticks`; kPortTimeOut when fewer came.
std::string port_get_string_timed(int max, int32_t ticks);

// Room in the transmit queue (a full queue is drained first).
int port_tx_ready();
// Queues a byte; a byte that does not fit is dropped (kPortTxOverflow).
void port_put_char(uint8_t byte);
// The door's send of one byte in one call: port_tx_ready, then
// port_put_char when there is room (else the byte is dropped and the status
// is left as it was). Returns the status word.
uint16_t port_send_byte(uint8_t byte);
// port_send_byte for each byte of a run, the bytes copied into the queue
// in pieces, until the caller is found gone: returns how many bytes it took
// (the rest wait for the door's carrier test); the status word is left as
// the last byte leaves it.
size_t port_send_run(std::span<const uint8_t> bytes);
bool port_carrier();
void port_flush_input();
// Sends what the line takes at once and discards the rest of the queue.
void port_flush_output();

// For the door's waits: write out the transmit queue without blocking (the
// next port_char_ready then looks at the line), and the handle that becomes
// readable when the caller sends (-1 when none).
void port_drain();
// Before a timed wait: sends what waits in the transmit queue, sleeping
// while the line takes it; gives up when the caller hangs up or the line
// takes nothing for 30 s (the caller then counts as gone).
void port_send_waiting();
// Keys that stop the output when the caller sends them (empty: none): what
// waits in the transmit queue is discarded and later output dropped, until
// this is called again. The keys themselves stay queued for the door.
void port_stop_output_on(std::string_view keys);
bool port_output_stopped();
// True while queued output waits for the line.
bool port_output_waiting();
int port_wait_handle();
// Whether the open port's line wakes a wait on port_wait_handle() when it
// goes away (Connection::drop_wakes_wait); false without an open port.
bool port_drop_wakes_wait();

uint16_t port_status();
void port_clear_status();

}  // namespace zolt
