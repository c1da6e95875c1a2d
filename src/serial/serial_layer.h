// The serial layer: its process-wide record (the ports with their queues
// and UART settings, the port the operations act on, the status word and
// the system services the drivers use) and its start-up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/line/connection.h"
#include "serial/byte_queue.h"
#include "serial/device_codes.h"
#include "serial/uart_image.h"

namespace zolt {

struct PortDriver;

inline constexpr int kMaxPorts = 16;
inline constexpr size_t kDefaultQueueSize = 4096;

struct SerialPort {
  int index = 0;  // 0 = COM1
  // UART settings (port_set_uart); they outlive an open and a close.
  uint16_t base = 0;
  uint8_t irq = 0;
  uint8_t vector = 0;

  bool open = false;
  const PortDriver* driver = nullptr;  // the driver that opened the port
  std::unique_ptr<Connection> conn;
  ByteQueue rx;
  ByteQueue tx;
  // The UART driver's register image now and as found at open.
  PortImage regs{};
  PortImage found{};
  // What port_close does besides closing (UART driver).
  bool restore_on_close = true;
  bool lower_dtr_on_close = false;
  // Bytes queued since the line was last looked at for the caller's keys:
  // while the door streams output, the line is looked at once every
  // kKeyLookBytes queued, at each drain and on each tick of a wait for the
  // line, never per byte.
  size_t queued_since_look = 0;
  // Bytes were queued since the door last waited (port_drain, the idle
  // door's time slice): the door is between the pieces of an output, and
  // its questions for keys are answered from the receive queue alone.
  bool streaming = false;
  // Keys that stop the output when they arrive (a display's Ctrl-C, Ctrl-S
  // and Ctrl-Q): what waits in the transmit queue is discarded and later
  // output dropped until the door sets the keys again.
  std::string stop_keys;
  bool output_stopped = false;
  // Set when the line took nothing for the stall limit while output
  // waited: the caller is taken to be gone (no carrier) from then on.
  bool stalled = false;
};

// How long a caller's line may take nothing while output waits before the
// caller counts as gone.
inline constexpr int kTransmitStallSeconds = 30;

// What a wait for the caller's line watches besides the line, given by the
// layer above (the door: the sysop's keyboard and the call's guards). An
// empty member is not used.
struct LineWaitWatch {
  // A handle that wakes the wait when it becomes readable, or -1.
  std::function<int()> handle;
  // The longest the wait may sleep now, in ms (a guard's next deadline).
  std::function<int()> due_ms;
  // Runs after every sleep of the wait; it may end the program.
  std::function<void()> woke;
};

struct SerialLayer {
  Clock* clock = nullptr;
  const Environment* env = nullptr;
  ConnectionFactory factory = open_connection;
  std::array<SerialPort, kMaxPorts> ports;
  SerialPort* current = nullptr;  // the port port_open_keep opened last
  int device = kDeviceUart;       // the selected device code
  uint16_t status = 0;
  std::string error_text;  // why the last open failed
  // The stall limit: kTransmitStallSeconds, or shorter for a test's run
  // (set_transmit_stall_seconds).
  int stall_seconds = kTransmitStallSeconds;
  LineWaitWatch line_wait_watch;
  bool in_line_wait_watch = false;  // the watch's woke is running
  int wake_source = 0;              // the port's wake source; 0: none
};

SerialLayer& serial_layer();

// Sets up the driver table and the port list (no port open, UART driver
// selected, COM1-COM4 at their usual UART addresses) and installs the
// port-closing exit handler: at exit every open port is closed, its queued
// output sent first within a bounded wait. The open port becomes a wake
// source of the idle door's time slices, which also send its queued output.
// `clock` is the one the drivers
// wait on and take their ticks from; `env` names the lines (ZOLT_COM<n>).
void init_serial_drivers(Clock& clock, const Environment& env);
// The serial layer as before any start, a fresh SerialLayer: every line
// dropped as it is (not closed), no port current, the UART driver
// selected, no status or error text, the real line factory, no clock or
// environment, no wake source, no watch of the waits and the stall limit
// of kTransmitStallSeconds.
void reset_serial_layer();
// A shorter stall limit for the rest of the run, for a test that must not
// wait kTransmitStallSeconds (the test build's hook, hub/fault_hooks.h);
// outside 1 to kTransmitStallSeconds, false and the limit is left as it is.
bool set_transmit_stall_seconds(int seconds);

// How a port's line is opened; open_connection unless a test replaces it.
ConnectionFactory& connection_factory();

}  // namespace zolt
