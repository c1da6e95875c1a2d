// Text and ANSI files shown to the caller and the sysop a screen at a time.
// Every byte of the file goes through the door's output path, so control
// codes, host colour codes (through the character hook) and raw ANSI
// sequences all work; the local screen shows what the caller sees.
#pragma once

#include <string_view>

namespace zolt {

// Shows the file (its name cut to 79 characters) from the cursor on, with a
// MORE prompt after every screenful. Ctrl+C, Ctrl+S or Ctrl+Q stop it at
// once; "N" at a prompt stops it, "=" shows the rest without prompts. A
// missing file gets a one-line message. The idle hook is off meanwhile, and
// the colours of the start are sent again at the end. An existing file that
// cannot be opened or read ends the program through the run-time error exit.
void show_file(std::string_view name);

// Asks whether to go on: "Y" (also Enter and any other answer key), "N" or
// "=". An empty prompt is the default MORE prompt. The prompt is erased
// afterwards and the cursor and colours are put back.
char more_prompt(bool centred, std::string_view prompt);

}  // namespace zolt
