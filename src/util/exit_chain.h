// The exit chain: one current handler; installing a handler makes it current
// and hands it the previous one, which the handler makes current again
// before doing its own work, so handlers run newest first.
#pragma once

#include <functional>

namespace zolt {

using ExitHandler = std::function<void()>;

// The current head of the chain (empty when none is installed).
ExitHandler& current_exit_handler();

// Installs `handler` at the head. The handler receives the previous head in
// `previous` and must make it current again first (see chain_to()).
void install_exit_handler(ExitHandler& previous, ExitHandler handler);

// Makes `previous` the current handler again; the first step of a handler.
void chain_to(ExitHandler& previous);

// Runs the chain until no handler is current. A handler that ends the
// program again (a run-time error inside it) is reported through
// `on_handler_end` with the new code, and the rest of the chain still runs.
void run_exit_chain(const std::function<void(int code)>& on_handler_end = {});

// Drops every handler (tests start from an empty chain).
void reset_exit_chain();

}  // namespace zolt
