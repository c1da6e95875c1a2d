// Start-up of the serial drivers.
#pragma once

#include "platform/clock.h"
#include "platform/connection.h"
#include "platform/environment.h"

namespace zolt {

// Sets up the driver table and the port list (no port open, UART driver
// selected, COM1-COM4 at their usual UART addresses) and installs the
// port-closing exit handler: at exit every open port is closed, its queued
// output sent first within a bounded wait. The open port becomes a wake
// source of the idle door's time slices, which also send its queued output.
// `clock` is the one the drivers
// wait on and take their ticks from; `env` names the lines (ZOLT_COM<n>).
void init_serial_drivers(Clock& clock, const Environment& env);

// How a port's line is opened; open_connection unless a test replaces it.
ConnectionFactory& connection_factory();

}  // namespace zolt
