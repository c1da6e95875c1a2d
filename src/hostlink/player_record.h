// The caller's record in the host game's player file: read once per run,
// asked whether the player is dead, shown on the stats screen, and written
// back by the host exit handler only while the write-back mark is set.
//
// The file holds 236-byte records with no header; record n starts at byte
// n * 236. The name is the door state's player_file, the record number its
// user_number (0 is the first record). Integers are little-endian and
// signed unless noted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zolt {

inline constexpr size_t kPlayerRecordSize = 236;

// The record buffer; bytes the hub does not read are carried unchanged.
std::span<const uint8_t, kPlayerRecordSize> player_record();

// Reads record user_number of player_file into the buffer and sets the
// write-back mark. A missing file, a record that is not wholly in the file,
// or a failing open, seek or read ends the program through the run-time
// error exit.
void read_player_record();
void clear_player_write_back();
bool player_write_back_marked();
// Writes the buffer at record user_number; failures as for the read.
void write_player_record();

// Fields the hub asks for.
int16_t player_hit_points();
uint8_t player_status();
// Status byte 5, or hit points of 0 or less.
bool player_is_dead();

// The stats screen of the record read last; waits for a key at its end.
void show_player_stats();

}  // namespace zolt
