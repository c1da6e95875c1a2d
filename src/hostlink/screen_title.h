// The common head of the hub's screens: a cleared screen, an empty line,
// the title in colour and a rule under it.
#pragma once

#include <string_view>

namespace zolt {

// The title may carry host colour codes; they are converted before output.
void show_screen_title(std::string_view title);

}  // namespace zolt
