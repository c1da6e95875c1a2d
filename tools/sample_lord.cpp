#include "sample_lord.h"

#include "install/shell_loop.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zolt::sample {

namespace {

// Size in bytes of one player record. Records follow each other with nothing between, so each must
// keep exactly this length.
constexpr size_t kRecord = 236;

// make_sample_board picks from this list with a literal 20, so the number of names and that
// literal must change together.
const char* const kIgmNames[] = {
    "Dragon's Tavern", "The Old Mill",     "Fishing Hole", "Gem Mine",       "Jousting Field",
    "Wizard's Tower",  "Dark Cave",        "Gambling Den", "Blacksmith",     "Sea Voyage",
    "Haunted Manor",   "Goblin Market",    "Royal Court",  "Thieves' Guild", "Forest Shrine",
    "Arena",           "Alchemist's Shop", "Lighthouse",   "Troll Bridge",   "Star Chamber",
};

// Low byte first. A negative number goes in as two's complement: -3 becomes FD FF.
void put16(std::string& r, size_t at, int v) {
  r[at] = static_cast<char>(v & 0xFF);
  r[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& r, size_t at, int64_t v) {
  for (int i = 0; i < 4; ++i) r[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Stores a length byte and then the text, cut to max, which must not exceed 255 to fit that byte.
// As many bytes are replaced as are put in, so the record keeps its length as long as the field
// lies inside it.
void put_text(std::string& r, size_t at, const std::string& text, size_t max) {
  size_t n = std::min(text.size(), max);
  r[at] = static_cast<char>(n);
  r.replace(at + 1, n, text.substr(0, n));
}

bool write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// It runs on the caller's line as it is: lines end in CR LF, and Enter is
// CR (what a telnet or terminal caller sends) or LF (a local terminal). A
// line that ends reads as Enter too.
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    "# A stand-in IGM of the sample board: says what it is and waits for Enter.\n"
    "cr=$(printf '\\r')\n"
    "printf '\\r\\n  This is the sample IGM '\\''%s'\\'', started for node %s.\\r\\n' \"$1\" \"$2\"\n"
    "printf '  A real IGM would run here. Press Enter to go back to the hub.\\r\\n'\n"
    "while key=$(dd bs=1 count=1 2>/dev/null) && [ -n \"$key\" ] && [ \"$key\" != \"$cr\" ]; do :; done\n";

}  // namespace

std::string player_record(const std::string& name, int hit_points, int max_hit_points, bool dead, int level,
                          int player_class) {
  // Starts as all zero bytes, so an offset not set below reads as 0 and short texts are followed
  // by zeros.
  std::string r(kRecord, '\0');
  put_text(r, 0, name, 20);  // the player's name, which the hub does not read
  put16(r, 72, hit_points);
  put16(r, 78, max_hit_points);
  put_text(r, 82, "`2Short Sword", 20);
  put16(r, 105, 15);
  put16(r, 107, 3);
  // Grows with the level: level 3 gives 1500.
  put32(r, 109, 1200 + level * 100);
  put32(r, 113, 5000);
  put16(r, 117, 8 + level);
  put16(r, 119, 12 + level);
  put16(r, 121, 4);
  put16(r, 127, level);
  put_text(r, 131, "`6Leather Vest", 20);
  r[154] = dead ? 5 : 0;
  put16(r, 156, 2);
  put32(r, 158, 4500L * level);
  r[179] = static_cast<char>(player_class);
  r[214] = 2;
  r[215] = 0;
  r[216] = 1;
  r[217] = 1;
  r[218] = 0;
  r[219] = 3;
  return r;
}

std::string drop_file_text(int record, const std::string& name, int minutes, int comport) {
  // Splits at the first blank: "Player 4" gives "Player" and "4". With no blank, find returns
  // npos, so the whole name becomes the first name and the last stays empty.
  std::string first = name.substr(0, name.find(' '));
  std::string last = name.find(' ') == std::string::npos ? "" : name.substr(name.find(' ') + 1);
  return crlf_lines({std::to_string(record), "3", "RIP NO", "FAIRY NO", std::to_string(minutes), name, first, last,
                     std::to_string(comport), comport ? "38400" : "0", comport ? "38400" : "0", "FOSSIL",
                     "Sample board", "CLEAN MODE ON"});
}

// Gives "" on success, else a message saying what could not be made or written. Files already
// there under the same names are overwritten.
std::string make_sample_board(const std::string& root, const SampleOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path lord = fs::path(root) / "LORD";
  fs::path hub = fs::path(root) / "ZOLT";
  fs::create_directories(lord, ec);
  fs::create_directories(hub, ec);
  if (ec) return "cannot make " + lord.string() + ": " + ec.message();

  std::vector<std::string> list;
  // The list is made of pairs of lines, a command and then its title; an installed hub comes first
  // with its own pair.
  if (options.installed) list = {"C:\\ZOLT\\ZOLT.BAT * C:\\LORD\\", "`1ZOLT`2 pathways to many other exciting places."};
  for (int i = 0; i < options.igm_entries; ++i) {
    std::string name = kIgmNames[i % 20];
    // Past the twentieth entry the names repeat with a number: entry 20 is "Dragon's Tavern 2".
    if (i >= 20) name += " " + std::to_string(i / 20 + 1);
    std::string word = name;
    // The name becomes one argument of a shell command, where a blank would split it and an
    // apostrophe open a quote. "Dragon's Tavern" turns into "Dragon_s_Tavern", which the script
    // shows as its first argument.
    for (char& c : word)
      if (c == ' ' || c == '\'') c = '_';
    list.push_back("sh IGM.SH " + word + " *");
    // The digit after the backquote runs from 1 to 9 and starts again, so entry 9 has 1 like entry
    // 0.
    list.push_back("`" + std::string(1, static_cast<char>('1' + i % 9)) + name);
  }
  const char* const names[] = {"Arthur", "Barak", "Corin", "Dara"};
  std::string players;
  for (int i = 0; i < options.players; ++i) {
    std::string name = i < 4 ? names[i] : "Player " + std::to_string(i);
    // Two players are special: the third (i is 2) is marked dead, and the fourth has -3 hit points
    // without that mark. Both appear only with at least four players. Levels run from 3 to 11 and
    // classes from 1 to 3.
    players += player_record(name, i == 3 ? -3 : 25 + i, 40 + i, i == 2, 3 + i % 9, 1 + i % 3);
  }
  // Writing stops at the first file that fails. Records 0 and 1 in the drop files match the order
  // of names, so Arthur and Barak are also the first two players.
  bool ok = write_file(lord / "3RDPARTY.DAT", crlf_lines(list)) && write_file(lord / "PLAYER.DAT", players) &&
            write_file(lord / "INFO.0", drop_file_text(0, "Arthur", 60, 0)) &&
            write_file(lord / "INFO.1", drop_file_text(1, "Barak", 45, 1)) && write_file(lord / "IGM.SH", kStandIn);
  if (!ok) return "cannot write the sample files in " + lord.string();
  // Adds the execute bits and leaves the others as they were created; the call for zolt.sh below
  // sets the complete mode instead.
  fs::permissions(lord / "IGM.SH", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  if (options.installed && !options.program.empty()) {
    ShellLoop loop;
    loop.hub_dir = hub.string();
    loop.lord_dir = lord.string();
    loop.lord_dos = "C:\\LORD\\";
    loop.program = options.program;
    // Maps C: to the board's root, so C:\LORD and C:\ZOLT in the list lead to the directories made
    // above. The path is absolute, so the script does not depend on where it is started.
    loop.drives = "C=" + fs::absolute(root).string();
    loop.home = fs::absolute(hub).string();
    if (!write_file(hub / "zolt.sh", shell_loop_text(loop))) return "cannot write " + (hub / "zolt.sh").string();
    fs::permissions(hub / "zolt.sh",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);
  }
  return {};
}

}  // namespace zolt::sample
