#include "util/exit_chain.h"

#include <utility>

#include "util/program_end.h"

namespace zolt {

namespace {

struct NamedHandler {
  std::string name;
  ExitHandler run;
};

// Oldest first: the top of the stack is the back.
std::vector<NamedHandler> g_exit_chain;

}  // namespace

void push_exit_handler(std::string_view name, ExitHandler handler) {
  g_exit_chain.push_back(NamedHandler{std::string(name), std::move(handler)});
}

std::vector<std::string> exit_handler_names() {
  std::vector<std::string> names;
  for (auto it = g_exit_chain.rbegin(); it != g_exit_chain.rend(); ++it) names.push_back(it->name);
  return names;
}

void run_exit_chain(const std::function<void(int code)>& on_handler_end) {
  while (!g_exit_chain.empty()) {
    ExitHandler handler = std::move(g_exit_chain.back().run);
    g_exit_chain.pop_back();
    if (!handler) continue;
    try {
      handler();
    } catch (const ProgramEnd& e) {
      if (on_handler_end) on_handler_end(e.code);
    }
  }
}

void reset_exit_chain() { g_exit_chain.clear(); }

}  // namespace zolt
