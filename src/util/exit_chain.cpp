#include "util/exit_chain.h"

#include "util/program_end.h"

namespace zolt {

ExitHandler& current_exit_handler() {
  static ExitHandler head;
  return head;
}

void install_exit_handler(ExitHandler& previous, ExitHandler handler) {
  previous = std::move(current_exit_handler());
  current_exit_handler() = std::move(handler);
}

void chain_to(ExitHandler& previous) { current_exit_handler() = previous; }

void run_exit_chain(const std::function<void(int code)>& on_handler_end) {
  // A handler that forgets to chain on would end the chain; a handler that
  // chains to itself would loop. Both are programming errors; the bound keeps
  // the program from hanging on the second.
  for (int guard = 0; guard < 1000 && current_exit_handler(); ++guard) {
    ExitHandler h = std::move(current_exit_handler());
    current_exit_handler() = nullptr;
    try {
      h();
    } catch (const ProgramEnd& e) {
      if (on_handler_end) on_handler_end(e.code);
    }
  }
}

void reset_exit_chain() { current_exit_handler() = nullptr; }

}  // namespace zolt
