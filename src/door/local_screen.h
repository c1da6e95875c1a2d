// The sysop's screen as the door draws it: the local ANSI emulator on the
// console's cell buffer, answering cursor position requests through the
// door's open port once the request has gone out.
#pragma once

#include "platform/text_screen.h"

namespace zolt {

void attach_local_screen(TextScreen& screen);

}  // namespace zolt
