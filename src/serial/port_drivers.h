// The table of port drivers. Each device code has one entry; all of them
// speak over the connection of the port, and differ where the hardware did:
// the UART driver keeps a register image and its IRQ settings, BIOS INT 14h
// cannot report the rate nor drive the modem lines, FOSSIL and INT 14h have
// no registers to save.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/line/connection.h"
#include "serial/device_codes.h"
#include "serial/serial_layer.h"

namespace zolt {

struct PortDriver {
  std::string_view name;
  uint16_t (*open)(SerialPort& port, int rx_size, int tx_size);
  uint16_t (*get_line)(SerialPort& port, LineSettings& line);
  uint16_t (*set_modem)(SerialPort& port, bool dtr, bool rts);
  uint16_t (*save_state)(SerialPort& port, PortImage& image);
  uint16_t (*restore_state)(SerialPort& port, const PortImage& image);
  bool (*char_ready)(SerialPort& port);
  // ticks < 0 waits until a byte comes or the caller hangs up.
  uint16_t (*get_char)(SerialPort& port, int32_t ticks, uint8_t& byte);
  size_t (*tx_ready)(SerialPort& port);
  uint16_t (*put_char)(SerialPort& port, uint8_t byte);
  // The door's send of a run of bytes: what tx_ready and put_char would do
  // for each byte in turn (a byte that finds no room is dropped), with the
  // bytes copied into the queue in pieces. The caller's hang-up is left to
  // the door's carrier test, made before every run: the run stops after a
  // drain that found the line gone. Returns how many bytes it took (queued
  // or dropped); `status` becomes kPortOk once a byte is queued.
  size_t (*put_run)(SerialPort& port, std::span<const uint8_t> bytes, uint16_t& status);
  bool (*carrier)(SerialPort& port);
  uint16_t (*flush_input)(SerialPort& port);
  uint16_t (*flush_output)(SerialPort& port);
  uint16_t (*close)(SerialPort& port);
};

// The driver of a device code; codes outside 1..4 get the "None" driver,
// which opens nothing.
const PortDriver& port_driver(int device_code);

}  // namespace zolt
