// Keys from the sysop's keyboard and the caller, and the prompts built on
// them: hot-key choice, pause, field editor, numbers and directories.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zolt {

bool key_waiting();
char get_key();
// One key from the caller: a byte, or a whole escape sequence, which gives
// 0 and the scan code for a cursor key and otherwise no key (the key source
// becomes none, as for a sysop key). It reads at most kLongestSequence
// bytes; a sequence still open then gives no key yet and is read on by the
// next call.
char read_remote_key();
bool key_from_local();
// Adds a key to the keys waiting to be handed out (at most 50 are kept).
void queue_pending_key(char key);

char choose_key(char default_key, std::string_view keys, std::string_view prompt);
void pause_with_prompt(bool centred, std::string_view prompt);
void pause_prompt();
void edit_field(std::string& value, int max_length);
void edit_line(std::string& result, std::string_view default_text, int column, int row, int max_length);
int32_t edit_number(int32_t value, int column, int row, int32_t minimum, int32_t maximum);

// The directory question: the field starts with `answer` (the caller's
// last answer to it, empty the first time), which is left upper-cased (at
// most 80 characters) for the next time; the result has a trailing
// backslash added.
std::string ask_directory(std::string_view name, bool clear_first, std::string& answer);

}  // namespace zolt
