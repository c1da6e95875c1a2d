#include "hostlink/screen_title.h"

#include "door/control_output.h"
#include "door/control_text.h"
#include "hostlink/host_codes.h"

namespace zolt {

namespace {

// 77 characters, "-" and "=" by turns, with "-" at both ends.
constexpr std::string_view kRule =
    "^PC0A"
    "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-"_ctl;

static_assert(kRule.size() == 4 + 77);

}  // namespace

void show_screen_title(std::string_view title) {
  clear_screen();
  door_write_line("");
  door_write_line(convert_host_codes(title));
  door_write_line(kRule);
}

}  // namespace zolt
