/*
 * Picks the local console's front end from the environment and the caller's connection. The cheap
 * tests come first, then the terminal is really opened; a refusal at either stage falls through to
 * the NullConsole at the end.
 */
#include "platform/console/console_select.h"

#include <unistd.h>

#include "platform/console/null_console.h"
#include "platform/console/tty_console.h"
#include "platform/stderr.h"

namespace zolt {

bool console_wants_tty(const Environment& env) {
  std::optional<std::string> choice = env.get("ZOLT_CONSOLE");
  if (choice && *choice == "none") return false;
  std::optional<std::string> term = env.get("TERM");
  return term && !term->empty() && *term != "dumb";
}

// One terminal among the two descriptors is enough, so redirecting just the other changes nothing.
bool stdio_terminal_is_callers(bool caller_on_stdio) { return caller_on_stdio && (isatty(0) || isatty(1)); }

SelectedConsole make_console(const Environment& env, bool caller_on_stdio) {
  SelectedConsole chosen;
  if (console_wants_tty(env) && !stdio_terminal_is_callers(caller_on_stdio)) {
    TtyOptions options;
    // TERM has a value here, since console_wants_tty() returned true.
    options.term = *env.get("TERM");
    options.stdout_lines = !caller_on_stdio;
    if (std::unique_ptr<TtyConsole> tty = TtyConsole::open(options)) {
      chosen.kind = ConsoleKind::tty;
      // Taken before the move below, which leaves tty null.
      chosen.keyboard = tty.get();
      chosen.front = std::move(tty);
      return chosen;
    }
  }
  std::optional<std::string> forced = env.get("ZOLT_CONSOLE");
  if (forced && *forced == "tty" && !caller_on_stdio)
    write_standard_error_line("ZOLT_CONSOLE=tty: no usable terminal, using none");
  auto none = std::make_unique<NullConsole>(caller_on_stdio);
  chosen.kind = ConsoleKind::none;
  chosen.keyboard = none.get();
  chosen.front = std::move(none);
  return chosen;
}

}  // namespace zolt
