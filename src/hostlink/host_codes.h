// LORD's colour codes (a backquote and one character) turned into the door's
// control codes: whole texts at once for names and titles, and character by
// character as the door's character hook.
#pragma once

#include <string>
#include <string_view>

#include "door/door_state.h"

namespace zolt {

std::string convert_host_codes(std::string_view text);
std::string host_char_filter(char c);
// A name in LORD's form capitalised as the door capitalises names, with
// its colour codes kept as they are: the first character after any leading
// codes is raised ("`2bOB" gives "`2Bob"), the others lowered.
std::string capitalize_host_text(std::string_view text);

// The character hook's pending flag: a backquote waits for its code
// character. Shared by every caller of the hook, for the whole run.
bool host_filter_pending();
// host_char_filter as the door's character hook: only a backquote, or the
// character after a pending one, is changed.
CharacterHook host_character_hook();

// Installs the name filter and the character hook in the door state.
void init_host_link();
// Every process-wide record of the host link as a new run finds them, a
// fresh HostLinkLayer (hostlink/host_link_layer.h): the drop file's state,
// the character hook's pending backquote and the player record.
void reset_hostlink_layer();

}  // namespace zolt
