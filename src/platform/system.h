// Everything of the system that the program's parts reach, bundled so that the
// start-up passes one record down explicitly. Tests fill it with the fakes of
// tests/support (FakeClock, ScriptedKeyboard, a temporary directory as drive
// C:, ...).
#pragma once

#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/environment.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace zolt {

class DosView;

struct System {
  Clock* clock = nullptr;
  DosView* fs = nullptr;
  TextScreen* screen = nullptr;
  Keyboard* keyboard = nullptr;
  ConsoleFrontEnd* front = nullptr;
  const Environment* env = nullptr;
  ProcessInfo process;
};

}  // namespace zolt
