// The choice of the local console's front end at start-up.
//
// ZOLT_CONSOLE=none or tty forces a front end; without it (or with any other
// value) tty is taken when there is a usable terminal, else none. A terminal
// is usable when TERM is set and not "dumb", the controlling terminal
// (/dev/tty) opens and ncurses starts on it, and it is not the caller's
// connection: when the caller is on standard input/output and either of
// them is a terminal, that terminal is taken to be the caller's and no
// sysop screen is drawn. A forced tty that is not usable falls back to none.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/console/console.h"
#include "platform/environment.h"
#include "platform/keyboard.h"

namespace zolt {

enum class ConsoleKind { none, tty };

struct SelectedConsole {
  ConsoleKind kind = ConsoleKind::none;
  // The front end; the same object is the local keyboard, so `keyboard`
  // lives exactly as long as `front`.
  std::unique_ptr<ConsoleFrontEnd> front;
  Keyboard* keyboard = nullptr;
};

// Whether the environment asks for (or allows) the tty front end at all:
// ZOLT_CONSOLE is not "none" and TERM names a real terminal type.
bool console_wants_tty(const Environment& env);

// Whether the terminal on standard input/output would be the caller's.
bool stdio_terminal_is_callers(bool caller_on_stdio);

SelectedConsole make_console(const Environment& env, bool caller_on_stdio);

}  // namespace zolt
