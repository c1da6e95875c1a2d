/*
 * Drains one shared list of exit handlers from its back, looking at the list anew on each pass so
 * that handlers pushed meanwhile are met too.
 */
#include "util/exit_chain.h"

#include <utility>

#include "util/program_end.h"
#include "util/util_layer.h"

namespace zolt {

namespace {

std::vector<NamedExitHandler>& chain() { return util_layer().exit_chain; }

}  // namespace

void push_exit_handler(std::string_view name, ExitHandler handler) {
  chain().push_back(NamedExitHandler{std::string(name), std::move(handler)});
}

std::vector<std::string> exit_handler_names() {
  std::vector<std::string> names;
  for (auto it = chain().rbegin(); it != chain().rend(); ++it) names.push_back(it->name);
  return names;
}

void run_exit_chain(const std::function<void(int code)>& on_handler_end) {
  while (!chain().empty()) {
    // Moved into a local because pop_back destroys the entry, and a push by the running handler
    // may reallocate the vector.
    ExitHandler handler = std::move(chain().back().run);
    chain().pop_back();
    if (!handler) continue;
    try {
      handler();
    } catch (const ProgramEnd& e) {
      if (on_handler_end) on_handler_end(e.code);
    }
  }
}

void reset_exit_chain() { chain().clear(); }

}  // namespace zolt
