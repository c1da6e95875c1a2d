/*
 * Passes the door's calls on to the driver that opened the current port, and keeps that driver's
 * answer as the status word. Operations on the current port take it from open_port(), and without
 * one they leave kPortNotOpen or return a neutral value. port_open_keep has to come first, since
 * it ties a driver to the port and makes the port current. The selected device, the current port
 * and the status word are shared through serial_layer().
 */
#include "serial/port_ops.h"

#include "serial/port_drivers.h"
#include "serial/port_transport.h"
#include "serial/serial_layer.h"

namespace zolt {

namespace {

SerialPort* open_port() {
  SerialPort* p = serial_layer().current;
  return p && p->open ? p : nullptr;
}

void set_status(uint16_t status) { serial_layer().status = status; }

SerialPort* port_at(int index) {
  if (index < 0 || index >= kMaxPorts) return nullptr;
  return &serial_layer().ports[static_cast<size_t>(index)];
}

SerialPort* open_port_at_base(uint16_t base) {
  // Base 0 means no UART address; without this test an open port that has no base would match it.
  if (base == 0) return nullptr;
  for (SerialPort& p : serial_layer().ports) {
    if (p.open && p.base == base) return &p;
  }
  return nullptr;
}

}  // namespace

void select_device(int device_code) { serial_layer().device = device_code; }
int selected_device() { return serial_layer().device; }

void port_set_uart(int index, uint16_t base, uint8_t irq, uint8_t vector) {
  SerialPort* p = port_at(index);
  if (!p) return set_status(kPortBadIndex);
  if (irq > 15) return set_status(kPortBadIrq);
  if (base != 0) p->base = base;
  p->irq = irq;
  // IRQ 4 gives vector 12 and IRQ 10 gives 114 (0x72); the highest, IRQ 15, gives 119, so the sum
  // fits the byte.
  p->vector = vector != 0 ? vector : static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
  set_status(kPortOk);
}

void port_open_keep(int index, int rx_size, int tx_size) {
  SerialLayer& s = serial_layer();
  SerialPort* p = port_at(index);
  if (!p) return set_status(kPortBadIndex);
  // A port that is already open keeps its driver, queues and queued bytes: the sizes given and a
  // device selected since then have no effect on it.
  if (!p->open) {
    const PortDriver& driver = port_driver(s.device);
    uint16_t status = driver.open(*p, rx_size, tx_size);
    if (status != kPortOk) {
      // A failed open leaves no connection on the port, and current still points where it did
      // before.
      p->conn.reset();
      return set_status(status);
    }
    p->open = true;
    p->driver = &driver;
  }
  s.current = p;
  set_status(kPortOk);
}

void port_close_options(bool restore_registers, bool lower_dtr_rts) {
  SerialPort* p = open_port();
  if (!p) return set_status(kPortNotOpen);
  p->restore_on_close = restore_registers;
  p->lower_dtr_on_close = lower_dtr_rts;
  set_status(kPortOk);
}

void port_close() {
  SerialPort* p = open_port();
  if (!p) return set_status(kPortNotOpen);
  uint16_t status = p->driver->close(*p);
  // The driver's close has already dropped the connection and cleared open. Another port that is
  // still open becomes current again only through port_open_keep.
  serial_layer().current = nullptr;
  set_status(status);
}

bool port_is_open() { return open_port() != nullptr; }

const std::string& port_error_text() { return serial_layer().error_text; }

LineSettings port_get_line() {
  LineSettings line{0, 'N', 8, 1};
  SerialPort* p = open_port();
  if (!p) {
    set_status(kPortNotOpen);
    return line;
  }
  set_status(p->driver->get_line(*p, line));
  return line;
}

void port_set_modem(bool dtr, bool rts) {
  SerialPort* p = open_port();
  if (!p) return set_status(kPortNotOpen);
  set_status(p->driver->set_modem(*p, dtr, rts));
}

PortImage port_save_state() {
  PortImage image{};
  SerialPort* p = open_port();
  if (!p) {
    set_status(kPortNotOpen);
    return image;
  }
  set_status(p->driver->save_state(*p, image));
  return image;
}

void port_restore_state(const PortImage& image) {
  SerialPort* p = open_port();
  if (!p) return set_status(kPortNotOpen);
  set_status(p->driver->restore_state(*p, image));
}

uint8_t uart_type(uint16_t base) {
  set_status(kPortOk);
  return open_port_at_base(base) ? 4 : 0;
}

void uart_fifo(uint16_t base, bool on, int trigger_level) {
  SerialPort* p = open_port_at_base(base);
  if (!p) return set_status(kPortNoUart);
  // This changes the register image only; nothing is sent to the connection.
  p->regs[image::kFcr] = fifo_control(on, trigger_level);
  set_status(kPortOk);
}

uint16_t port_uart_base() {
  SerialPort* p = open_port();
  return p ? p->base : 0;
}

bool port_char_ready() {
  SerialPort* p = open_port();
  return p && p->driver->char_ready(*p);
}

uint8_t port_get_char() {
  SerialPort* p = open_port();
  if (!p) {
    set_status(kPortNotOpen);
    return 0;
  }
  uint8_t byte = 0;
  // A negative tick count switches the time-out off in wait_for_byte. The status tells a received
  // 0 from the 0 that stands for a hang-up.
  set_status(p->driver->get_char(*p, -1, byte));
  return byte;
}

uint8_t port_get_char_timed(int32_t ticks) {
  SerialPort* p = open_port();
  if (!p) {
    set_status(kPortNotOpen);
    return 0xFF;
  }
  uint8_t byte = 0xFF;
  // A negative count would wait without limit, so it becomes 0, which still looks at the line once
  // before timing out.
  set_status(p->driver->get_char(*p, ticks < 0 ? 0 : ticks, byte));
  return byte;
}

std::string port_get_string_timed(int max, int32_t ticks) {
  std::string text;
  SerialPort* p = open_port();
  if (!p) {
    set_status(kPortNotOpen);
    return text;
  }
  uint16_t status = kPortOk;
  // The time allowed starts again for each byte: 10 bytes at 18 ticks may take nearly 180 ticks.
  // Bytes that came before a time-out or hang-up are still returned, and a max of 0 or less gives
  // an empty string with kPortOk.
  while (static_cast<int>(text.size()) < max) {
    uint8_t byte = 0xFF;
    status = p->driver->get_char(*p, ticks < 0 ? 0 : ticks, byte);
    if (status != kPortOk) break;
    text += static_cast<char>(byte);
  }
  set_status(status);
  return text;
}

int port_tx_ready() {
  SerialPort* p = open_port();
  return p ? static_cast<int>(p->driver->tx_ready(*p)) : 0;
}

void port_put_char(uint8_t byte) {
  SerialPort* p = open_port();
  if (!p) return set_status(kPortNotOpen);
  set_status(p->driver->put_char(*p, byte));
}

uint16_t port_send_byte(uint8_t byte) {
  SerialPort* p = open_port();
  if (!p) {
    set_status(kPortNotOpen);
    return kPortNotOpen;
  }
  // On a full queue tx_ready waits for the line, so this call can block until there is room, the
  // output is stopped, or the caller is gone.
  if (p->driver->tx_ready(*p) > 0) set_status(p->driver->put_char(*p, byte));
  return serial_layer().status;
}

size_t port_send_run(std::span<const uint8_t> bytes) {
  SerialPort* p = open_port();
  if (!p) {
    set_status(kPortNotOpen);
    // Counting the whole run as taken lets a caller that loops over the remainder finish.
    return bytes.size();
  }
  // The status word goes in by reference because put_run leaves it alone when it queues nothing.
  return p->driver->put_run(*p, bytes, serial_layer().status);
}

bool port_carrier() {
  SerialPort* p = open_port();
  return p && p->driver->carrier(*p);
}

void port_flush_input() {
  SerialPort* p = open_port();
  if (!p) return set_status(kPortNotOpen);
  set_status(p->driver->flush_input(*p));
}

void port_flush_output() {
  SerialPort* p = open_port();
  if (!p) return set_status(kPortNotOpen);
  set_status(p->driver->flush_output(*p));
}

void port_drain() {
  SerialPort* p = open_port();
  if (!p) return;
  drain_transmit(*p);
  // While streaming is set, line_char_ready answers from the receive queue alone; clearing it
  // makes the next call read the line.
  p->streaming = false;
}

void port_send_waiting() {
  if (SerialPort* p = open_port()) wait_for_transmit_empty(*p);
}

void port_stop_output_on(std::string_view keys) {
  SerialPort* p = open_port();
  if (!p) return;
  // Only bytes read from the line after this are compared with the keys, not those already in the
  // receive queue. Clearing the flag is what lets output flow again after a stop.
  p->stop_keys = keys;
  p->output_stopped = false;
}

bool port_output_stopped() {
  SerialPort* p = open_port();
  return p && p->output_stopped;
}

bool port_output_waiting() {
  SerialPort* p = open_port();
  return p && !p->tx.empty();
}

int port_wait_handle() {
  SerialPort* p = open_port();
  return p ? p->conn->wait_handle() : -1;
}

bool port_drop_wakes_wait() {
  SerialPort* p = open_port();
  return p && p->conn->drop_wakes_wait();
}

uint16_t port_status() { return serial_layer().status; }
// Sends that queue nothing can leave the word untouched, so an earlier status would otherwise
// still show after them.
void port_clear_status() { serial_layer().status = kPortOk; }

}  // namespace zolt
