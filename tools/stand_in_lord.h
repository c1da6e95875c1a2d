// A stand-in for LORD, for tests and for sysops trying the hub without
// LORD: it does what LORD does around one of its IGMs. It writes the
// player's drop file INFO.<node>, runs an entry of LORD's 3RDPARTY.DAT as
// LORD runs an IGM entry (the node number in place of every "*", from
// LORD's directory), and afterwards reads INFO.<node> back to say what the
// run changed. On Linux the entry's DOS command is found through the drive
// map, and a batch file (the hub's ZOLT.BAT) is run as the shell loop
// beside it (zolt.sh), which is what the hub's install writes there.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zolt::lord {

// A player as LORD hands it to an IGM.
struct Player {
  int record = 0;         // in PLAYER.DAT, from 0
  std::string name;       // LORD's form, colour codes and all
  int graphics_code = 3;  // line 2: 3 ANSI, 1 plain
  int minutes = 60;       // line 5
  int comport = 1;        // line 9; 0 a local visit
};

// `word` as one single-quoted shell word.
std::string shell_word(const std::string& word);

// The fourteen CR LF lines of INFO.<node> for the player.
std::string drop_file_text(const Player& player);

// The name in record `record` of PLAYER.DAT's bytes (236-byte records, the
// name a length byte and up to 20 characters at the start); empty when
// there is no such record.
std::string player_name(const std::string& player_file, int record);

// The command line of the first entry of the list whose command runs
// ZOLT.BAT (any case), or of entry `number` (from 1) when it is given;
// empty when there is none.
std::string entry_command(const std::string& list_text, std::optional<int> number = std::nullopt);

// The command with every "*" replaced by the node number.
std::string with_node(const std::string& command, int node);

// The system path of a DOS path under the drive map ("C=/srv/bbs;D=..."),
// each name matched without regard to case as the hub does; empty when the
// drive is not mapped.
std::string system_path(const std::string& dos_path, const std::string& drives);

// The shell command that runs a DOS command line on Linux: the program (its
// first word) through the drive map, a batch file as the zolt.sh beside it,
// the other words as its arguments, each quoted. Empty, with `error` set,
// when the program cannot be found.
std::string shell_command(const std::string& dos_command, const std::string& drives, std::string& error);

// One line for each line of the drop file that differs between `before`
// and `after` ("line 5 (minutes left): 45 -> 44"), and a line for the
// lines that stayed as they were.
std::vector<std::string> drop_file_changes(const std::string& before, const std::string& after);

}  // namespace zolt::lord
