// The sysop's split-screen chat with the caller: the sysop types in the
// upper window, the caller in the lower one, each in its own colour; a full
// window starts again at its top rather than scrolling.
#pragma once

namespace zolt {

// Runs until either side presses ESC, then puts the sysop's screen back and
// repaints the caller's from it. Does nothing while a chat is running.
void sysop_chat();
// Clears window 1 (the sysop's) or 2 (the caller's), puts its cursor home
// and empties its line; the cursor then goes to the current window's cell.
void clear_chat_window(int window);
bool chat_active();

}  // namespace zolt
