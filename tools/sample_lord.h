// A sample board for trying the hub without LORD: a LORD directory with a
// player file, an IGM list, drop files for nodes 0 and 1, and stand-in IGMs
// that say what they are and wait for Enter; the hub's own directory next
// to it. Everything is made here, from nothing. The board is as LORD is
// before the sysop installs the hub (zolt INSTALL), unless asked for as
// installed already.
#pragma once

#include <string>

namespace zolt::sample {

struct SampleOptions {
  // LORD's 3RDPARTY.DAT begins with the hub's own entry, as an install
  // leaves it (tests and benchmarks of a player's run).
  bool installed = false;
  int igm_entries = 20;  // IGM entries in 3RDPARTY.DAT
  int players = 4;       // records in PLAYER.DAT; record 2 is dead
  // The hub's executable (system path); when set on an installed board, the
  // board gets the shell loop <root>/ZOLT/zolt.sh that runs it.
  std::string program;
};

// Makes <root>/LORD and <root>/ZOLT (system paths) for the drive map
// "C=<root>": the hub at C:\ZOLT, LORD at C:\LORD. Existing files there are
// replaced. Returns an empty text, or why it failed.
std::string make_sample_board(const std::string& root, const SampleOptions& options = {});

// One 236-byte player record with the fields the hub reads.
std::string player_record(const std::string& name, int hit_points, int max_hit_points, bool dead, int level,
                          int player_class);

// The fourteen lines of a drop file for a player on `comport` (0: local).
std::string drop_file_text(int record, const std::string& name, int minutes, int comport);

}  // namespace zolt::sample
