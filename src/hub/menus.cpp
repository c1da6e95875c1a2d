/*
 * Draws the player's menus and turns a key press into the number of the next state. Each menu
 * function draws its screen afresh, takes one key and returns; moving between screens is left to
 * the state loop, which calls the function again when its number comes back. Keys 1 to 9 are
 * themselves state numbers, so the main menu needs no table to start a launch.
 */
#include "hub/menus.h"

#include <string>

#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "door/file_display.h"
#include "door/prompts.h"
#include "hostlink/drop_file.h"
#include "hostlink/host_codes.h"
#include "hostlink/player_record.h"
#include "hostlink/screen_title.h"
#include "registry/igm_list.h"
#include "registry/working_files.h"
#include "util/text_helpers.h"

namespace zolt {

namespace {

std::string menu_head(std::string_view what) {
  return ctl("^PC0F  ") + program_name() + " " + program_version() + std::string(what);
}

}  // namespace

uint16_t check_dead_player(uint16_t next) {
  clear_screen();
  read_player_record();
  clear_player_write_back();
  if (!player_is_dead()) return next;
  door_write_line(ctl("     ^PC0FYou are ^PC04dead^PC0F, and cannot continue into the other places!"));
  door_write_line(ctl("     ^PC07Returning you to LORD."));
  door_write("     ");
  // Holds the refusal on screen until the player answers; kEnd then stops the loop before a menu
  // is drawn.
  pause_prompt();
  return kEnd;
}

void send_rip_scene() {
  static constexpr const char* kScene[] = {
      "!|1K|*|w0010271610|S010F|B0U0OGY1S|S0805|B141SHS2G|BGY0WHS1S|S080D",
      "!|B0000HS0O|BGY0OHS0W|B000O0U2G|B0U1S142G",
      "!|1B00000201DW0301000F080700060F07000000|Y01000200",
      "!|1U002O0K341D00<>1<>1|1U0U2W1E3C1E00<>2<>2|1U003C0K3S1F00<>3<>3",
      "!|1U0U3K1E401G00<>4<>4|1U00400K4G1H00<>5<>5|1U0U481E4O1I00<>6<>6",
      "!|1U004O0K541J00<>7<>7|1U0U4W1E5C1K00<>8<>8|1U005C0K5S1L00<>9<>9",
      "!|1U00680K6O2920<>Q<>Q|1U006W0K7C2500<>M<>M|1U007K0K802100<>I<>I|c04",
      "!|W00|Y04000500|@1O0GZOLT, Many other places...|w080C271610|#|#|#",
  };
  // The form feed goes out ahead of the scene; the strings follow in array order with no line ends
  // added.
  door_write("\x0C");
  for (const char* text : kScene) door_write(text);
}

uint16_t main_menu() {
  if (rip_flag()) send_rip_scene();
  show_screen_title(menu_head(", Many Other Places..."));
  // The M key's state only leads back here, so turning the page rests on this call. It runs at
  // each entry, also after the information menu and the player stats, and before the slots are
  // read.
  next_igm_page();
  IgmList& list = igm_list();
  for (int n = 1; n <= list.slots_shown; ++n) {
    door_write(ctl("^PC02  <^PC0A") + int_to_text(n) + ctl("^PC02> "));
    door_write_line(convert_host_codes(list.igm_slots[static_cast<size_t>(n - 1)].title));
  }
  if (list.more_places) door_write_line(ctl("  ^PC02<^PC06M^PC02> More Places"));
  door_write_line(ctl("  ^PC02<^PC06I^PC02> IGM Information"));
  door_write_line(ctl("  ^PC02<^PC06V^PC02> View your LORD stats."));
  door_write_line("");
  std::string keys;
  // One character per slot, so slots_shown must not exceed 9. With three slots the accepted keys
  // are "123IMQV".
  for (int n = 1; n <= list.slots_shown; ++n) keys += static_cast<char>('0' + n);
  keys += "IMQV";
  std::string prompt = ctl("  ^PC02Where would you like to go, ^PC04") + user_name() + ctl("^PC02? <^PC0A1 - ") +
                       int_to_text(list.slots_shown) + ctl("^PC02> [^PC0AQ^PC02] :");
  char k = upper_char(choose_key('Q', keys, prompt));
  // Key '4' gives 4, a number between kFirstSlot and kLastSlot, which the loop takes as the launch
  // of slot 4.
  if (k >= '1' && k <= '9') return static_cast<uint16_t>(k - '0');
  switch (k) {
    case 'I':
      return kInformation;
    case 'M':
      return kMorePlaces;
    case 'V':
      return kPlayerStats;
    default:
      return kEnd;
  }
}

uint16_t information_menu(uint16_t back) {
  show_screen_title(menu_head(", IGM Information..."));
  const std::string name = program_name();
  door_write_line(ctl("  ^PC02<^PC041^PC02> ^PC0AView ^PC02the ^PC0ATop ^PC02Ten ^PC0AIGMs ^PC02used ^PC0Awith "
                      "^PC02this ^PC0D") +
                  name + ctl("^PC02!"));
  door_write_line(ctl("  ^PC02<^PC042^PC02> ^PC02View ^PC0Athe ^PC02Usage ^PC0AOf ^PC02The ^PC0AIGMs ^PC02used "
                      "^PC0Awith ^PC02this ^PC0D") +
                  name + ctl("^PC02!"));
  door_write_line(ctl("  ^PC02<^PC04R^PC02> ^PC0AReturn ^PC02to ^PC0AMain ^PC02menu"));
  door_write_line("");
  std::string prompt = ctl("  ^PC02What would you like to do, ^PC04") + user_name() + ctl("^PC02?  ");
  char k = upper_char(choose_key('R', "12R", prompt));
  clear_screen();
  if (k == '1') show_file(working_files().top_ten_ansi);
  if (k == '2') show_file(working_files().usage_ansi);
  door_write_line("");
  door_write("  ");
  // After a bulletin the pause keeps it on screen until the menu is drawn again; R shows nothing,
  // so it returns without a wait.
  if (k != 'R') pause_prompt();
  if (k == 'R') return back;
  return kInformation;
}

}  // namespace zolt
