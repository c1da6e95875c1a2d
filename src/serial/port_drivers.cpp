#include "serial/port_drivers.h"

#include <algorithm>
#include <array>

#include "serial/port_ops.h"
#include "serial/port_status.h"
#include "serial/port_transport.h"

namespace zolt {

namespace {

// ---- The line as every driver uses it --------------------------------------

uint16_t line_open(SerialPort& port, int rx_size, int tx_size) { return connect_port(port, rx_size, tx_size); }

LineSettings reported_line(SerialPort& port) {
  // A line without settings of its own (a socket, a pipe) runs at the
  // UART's clock rate, 8N1.
  return port.conn->line_settings().value_or(LineSettings{kUartClockRate, 'N', 8, 1});
}

uint16_t line_get_line(SerialPort& port, LineSettings& line) {
  line = reported_line(port);
  return kPortOk;
}

uint16_t line_set_modem(SerialPort& port, bool dtr, bool rts) {
  port.conn->set_modem(dtr, rts);
  return kPortOk;
}

uint16_t no_registers_save(SerialPort&, PortImage& image) {
  image.fill(0);
  return kPortOk;
}

uint16_t no_registers_restore(SerialPort&, const PortImage&) { return kPortOk; }

bool line_char_ready(SerialPort& port) {
  if (!port.rx.empty()) return true;
  // The door asks between the pieces of a long output as well: then the
  // line is looked at as the output goes (every kKeyLookBytes, at each
  // drain, on each tick of a wait for the line), and here only once the
  // door has waited since it last wrote. What the door wrote goes out at
  // its next drain or time slice.
  if (port.streaming) return false;
  look_for_keys(port);
  return !port.rx.empty();
}

uint16_t line_get_char(SerialPort& port, int32_t ticks, uint8_t& byte) {
  if (wait_for_byte(port, ticks)) {
    byte = port.rx.pop();
    return kPortOk;
  }
  byte = ticks < 0 ? 0 : 0xFF;
  return port.conn->hung_up() ? kPortHungUp : kPortTimeOut;
}

size_t line_tx_ready(SerialPort& port) {
  if (port.tx.full()) wait_for_transmit_room(port);
  return port.tx.room();
}

// After `n` more bytes queued: a drain once the queue reaches the drain
// threshold, a look at the caller's keys once kKeyLookBytes have been
// queued since the last. True when it drained.
bool after_queued(SerialPort& port, size_t n) {
  port.queued_since_look += n;
  port.streaming = true;
  if (port.tx.size() >= drain_threshold(port)) {
    drain_and_look(port);
    return true;
  }
  if (port.queued_since_look >= kKeyLookBytes) look_for_keys(port);
  return false;
}

uint16_t line_put_char(SerialPort& port, uint8_t byte) {
  if (port.stalled || port.conn->hung_up()) {
    port.tx.clear();
    return kPortHungUp;
  }
  if (port.output_stopped) return kPortOk;  // dropped: the caller stopped the output
  if (port.tx.full()) wait_for_transmit_room(port);
  if (port.output_stopped) return kPortOk;
  if (!port.tx.push(byte)) return kPortTxOverflow;
  after_queued(port, 1);
  return kPortOk;
}

// The queue is drained, and the line looked at for keys, at the same
// points as byte by byte: whenever it reaches the drain threshold, and
// every kKeyLookBytes. The door has tested the carrier just before the
// run, and a drain empties the queue of a line that has gone; a drain that
// finds the line gone ends the run, so that the door's next carrier test
// reports the hang-up. Once a stop key has stopped the output, the rest of
// the run is dropped.
size_t line_put_run(SerialPort& port, std::span<const uint8_t> bytes, uint16_t& status) {
  if (port.stalled) {
    // A gone caller takes nothing: the bytes are dropped, as after a hang-up.
    status = kPortHungUp;
    return bytes.size();
  }
  const size_t threshold = drain_threshold(port);
  const size_t total = bytes.size();
  while (!bytes.empty()) {
    if (port.output_stopped) {
      status = kPortOk;
      return total;
    }
    if (port.tx.full()) wait_for_transmit_room(port);
    if (port.output_stopped) continue;
    if (port.tx.full()) {
      bytes = bytes.subspan(1);  // no room: dropped, as tx_ready says
      continue;
    }
    std::span<uint8_t> room = port.tx.back_span();
    size_t n = std::min({room.size(), bytes.size(), kKeyLookBytes - port.queued_since_look});
    if (port.tx.size() < threshold) n = std::min(n, threshold - port.tx.size());
    std::copy_n(bytes.begin(), n, room.begin());
    port.tx.commit(n);
    status = kPortOk;
    bytes = bytes.subspan(n);
    if (after_queued(port, n) && !bytes.empty() && port.conn->hung_up()) break;
  }
  return total - bytes.size();
}

bool line_carrier(SerialPort& port) { return !port.stalled && port.conn->carrier(); }

uint16_t line_flush_input(SerialPort& port) {
  port.rx.clear();
  // Bytes the line already holds count as received: they go too.
  std::array<uint8_t, 512> scratch;
  for (int i = 0; i < 128 && port.conn->read_some(scratch) > 0; ++i) {
  }
  return kPortOk;
}

uint16_t line_flush_output(SerialPort& port) {
  // Queued bytes are those the hardware would already be sending: what the
  // line takes now still goes, only the rest is discarded.
  drain_transmit(port);
  port.tx.clear();
  return kPortOk;
}

uint16_t line_close(SerialPort& port) {
  disconnect_port(port);
  return kPortOk;
}

// ---- UART: a register image and an interrupt line ---------------------------

void apply_modem(SerialPort& port, uint8_t mcr) { port.conn->set_modem(mcr & kMcrDtr, mcr & kMcrRts); }

void apply_line(SerialPort& port, const PortImage& regs) {
  if (port.conn->is_serial_line()) port.conn->set_line_settings(line_from_image(regs));
}

uint16_t uart_open(SerialPort& port, int rx_size, int tx_size) {
  if (port.base == 0) return kPortNoUart;
  uint16_t status = connect_port(port, rx_size, tx_size);
  if (status != kPortOk) return status;
  LineSettings line = reported_line(port);
  uint16_t divisor = divisor_from_rate(line.rate);
  PortImage& f = port.found;
  f.fill(0);
  f[image::kMcr] = kMcrDtr | kMcrRts;  // the line was handed over live
  f[image::kLcr] = lcr_from_line(line);
  f[image::kDivisorLo] = static_cast<uint8_t>(divisor & 0xFF);
  f[image::kDivisorHi] = static_cast<uint8_t>(divisor >> 8);
  f[image::kIrq] = port.irq;
  f[image::kVector] = port.vector;
  f[image::kPicMasked] = 1;
  f[image::kBaseLo] = static_cast<uint8_t>(port.base & 0xFF);
  f[image::kBaseHi] = static_cast<uint8_t>(port.base >> 8);
  // Hooked: receive interrupts on, OUT2 gates the IRQ, unmasked at the PIC.
  port.regs = f;
  port.regs[image::kIer] = kIerReceive;
  port.regs[image::kMcr] |= kMcrOut2;
  port.regs[image::kPicMasked] = 0;
  return kPortOk;
}

uint16_t uart_get_line(SerialPort& port, LineSettings& line) {
  line = line_from_image(port.regs);
  return kPortOk;
}

uint16_t uart_set_modem(SerialPort& port, bool dtr, bool rts) {
  uint8_t& mcr = port.regs[image::kMcr];
  mcr = static_cast<uint8_t>((mcr & ~(kMcrDtr | kMcrRts)) | (dtr ? kMcrDtr : 0) | (rts ? kMcrRts : 0));
  apply_modem(port, mcr);
  return kPortOk;
}

uint16_t uart_save_state(SerialPort& port, PortImage& image) {
  image = port.regs;
  return kPortOk;
}

uint16_t uart_restore_state(SerialPort& port, const PortImage& image) {
  // The image names the port it came from; its base and IRQ stay the port's.
  for (int r :
       {image::kIer, image::kMcr, image::kLcr, image::kDivisorLo, image::kDivisorHi, image::kFcr, image::kScratch}) {
    const auto i = static_cast<size_t>(r);
    port.regs[i] = image[i];
  }
  apply_modem(port, port.regs[image::kMcr]);
  apply_line(port, port.regs);
  return kPortOk;
}

uint16_t uart_close(SerialPort& port) {
  // Unhook the interrupt first, then hand the registers back.
  port.regs[image::kIer] = 0;
  port.regs[image::kMcr] &= static_cast<uint8_t>(~kMcrOut2);
  port.regs[image::kPicMasked] = 1;
  if (port.restore_on_close) {
    port.regs = port.found;
    apply_modem(port, port.regs[image::kMcr]);
    apply_line(port, port.regs);
  }
  if (port.lower_dtr_on_close) {
    port.regs[image::kMcr] &= static_cast<uint8_t>(~(kMcrDtr | kMcrRts));
    port.conn->set_modem(false, false);
  }
  disconnect_port(port);
  return kPortOk;
}

// ---- BIOS INT 14h: no rate to read back, no modem control ------------------

uint16_t int14_get_line(SerialPort& port, LineSettings& line) {
  line = reported_line(port);
  line.rate = 0;
  return kPortOk;
}

uint16_t int14_set_modem(SerialPort&, bool, bool) { return kPortOk; }

// ---- "None": nothing to open -----------------------------------------------

uint16_t none_open(SerialPort&, int, int) { return kPortNoDriver; }

// ---- The table -------------------------------------------------------------

// A driver of the line's own entries; each device's driver sets over them
// what it does differently.
constexpr PortDriver line_driver(std::string_view name) {
  return {name,
          line_open,
          line_get_line,
          line_set_modem,
          no_registers_save,
          no_registers_restore,
          line_char_ready,
          line_get_char,
          line_tx_ready,
          line_put_char,
          line_put_run,
          line_carrier,
          line_flush_input,
          line_flush_output,
          line_close};
}

// Nothing opens, so its other entries are never reached.
constexpr PortDriver none_driver() {
  PortDriver d = line_driver("None");
  d.open = none_open;
  return d;
}

constexpr PortDriver uart_driver() {
  PortDriver d = line_driver("Uart");
  d.open = uart_open;
  d.get_line = uart_get_line;
  d.set_modem = uart_set_modem;
  d.save_state = uart_save_state;
  d.restore_state = uart_restore_state;
  d.close = uart_close;
  return d;
}

constexpr PortDriver int14_driver() {
  PortDriver d = line_driver("Int14");
  d.get_line = int14_get_line;
  d.set_modem = int14_set_modem;
  return d;
}

// One entry a device code, in code order.
constexpr std::array<PortDriver, 5> kDrivers = {none_driver(), uart_driver(), line_driver("Fossil"), int14_driver(),
                                                line_driver("Digi14")};

}  // namespace

const PortDriver& port_driver(int device_code) {
  if (device_code < kDeviceUart || device_code > kDeviceDigi14) return kDrivers[0];
  return kDrivers[static_cast<size_t>(device_code)];
}

std::string_view device_name(int device_code) { return port_driver(device_code).name; }

}  // namespace zolt
