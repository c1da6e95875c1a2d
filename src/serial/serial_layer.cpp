#include "serial/serial_layer.h"

#include "serial/port_drivers.h"
#include "serial/port_ops.h"
#include "serial/port_transport.h"
#include "util/console_services.h"
#include "util/exit_chain.h"

namespace zolt {

namespace {

struct UartDefault {
  uint16_t base;
  uint8_t irq;
};
constexpr UartDefault kUartDefaults[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

void close_every_port() {
  for (SerialPort& p : serial_layer().ports) {
    if (p.open) p.driver->close(p);
  }
  serial_layer().current = nullptr;
}

// Asked on every time slice of an idle door: the moment to send what was
// queued, and the handle that wakes the wait when the caller sends.
int port_wake_handle() {
  port_drain();
  return port_wait_handle();
}

}  // namespace

// A plain global rather than a function-local static: the port operations
// reach it several times for every byte sent, and a local static costs a
// guard test on each of those calls.
SerialLayer g_serial_layer;

SerialLayer& serial_layer() { return g_serial_layer; }

ConnectionFactory& connection_factory() { return serial_layer().factory; }

void reset_serial_layer() {
  SerialLayer& s = serial_layer();
  if (s.wake_source != 0) remove_wake_source(s.wake_source);
  s = SerialLayer{};
}

bool set_transmit_stall_seconds(int seconds) {
  if (seconds < 1 || seconds > kTransmitStallSeconds) return false;
  serial_layer().stall_seconds = seconds;
  return true;
}

void init_serial_drivers(Clock& clock, const Environment& env) {
  // Lines still open from an earlier start are dropped as they are.
  reset_serial_layer();
  SerialLayer& s = serial_layer();
  s.clock = &clock;
  s.env = &env;
  for (int i = 0; i < kMaxPorts; ++i) {
    SerialPort& p = s.ports[static_cast<size_t>(i)];
    p.index = i;
    if (i < 4) {
      p.base = kUartDefaults[i].base;
      p.irq = kUartDefaults[i].irq;
      p.vector = static_cast<uint8_t>(p.irq + 8);
    }
  }
  s.wake_source = add_wake_source(port_wake_handle, port_output_waiting);
  push_exit_handler("port closer", close_every_port);
}

}  // namespace zolt
