// The exit chain: the handlers that run whenever the program ends (its
// normal end, a fatal stop, a run-time error). One stack: each layer's
// start-up pushes its handler, and the chain runs them newest first, so a
// layer's handler runs before those of the layers it builds on.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

using ExitHandler = std::function<void()>;

// Puts `handler` on top of the chain, named `name` (for exit_handler_names);
// it runs before every handler pushed earlier.
void push_exit_handler(std::string_view name, ExitHandler handler);

// The names of the waiting handlers in the order they run, newest first.
std::vector<std::string> exit_handler_names();

// Runs the chain until it is empty. Each handler is taken off before it
// runs, so it runs once: a handler that ends the program (end_program, a
// run-time error, a fatal stop) is reported through `on_handler_end` with
// its code, and the older handlers still run. A handler pushed while the
// chain runs runs next.
void run_exit_chain(const std::function<void(int code)>& on_handler_end = {});

// Drops every handler (tests start from an empty chain).
void reset_exit_chain();

}  // namespace zolt
