/*
 * Builds the host game's player file byte by byte on a fake drive, has one record read from it,
 * and checks the values, the write-back, the stats screen and the end of the program on a failed
 * read. RecordBytes places values at fixed offsets and write_players joins the records into
 * PLAYER.DAT. Tests that read a record write the file first, set door_state().user_number, then
 * call read_player_record. That call fills a shared buffer which the getters, write_player_record
 * and show_player_stats work from, and PlayerRecordTest resets the layer before and after each
 * test.
 */
#include "hostlink/player_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "hostlink/host_codes.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/ending_code.h"

namespace zolt {
namespace {

using testing::DoorTest;
using testing::ending_code;

// One 236-byte record as the host game writes it: little-endian integers,
// texts as a length byte and the characters.
struct RecordBytes {
  // Starts as zeros, so a number that a test does not set reads as 0 and a text as empty.
  std::array<uint8_t, kPlayerRecordSize> b{};

  RecordBytes& i8(size_t at, int v) {
    b[at] = static_cast<uint8_t>(v);
    return *this;
  }
  RecordBytes& i16(size_t at, int v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    return *this;
  }
  // Keeps the low 32 bits, lowest byte first: -20 is stored as EC FF FF FF.
  RecordBytes& i32(size_t at, int64_t v) {
    for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>((v >> (8 * k)) & 0xFF);
    return *this;
  }
  // Nothing behind the text is cleared or checked, so the caller must keep it inside its field.
  RecordBytes& text(size_t at, std::string_view s) {
    b[at] = static_cast<uint8_t>(s.size());
    std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 1));
    return *this;
  }
  std::string bytes() const { return std::string(b.begin(), b.end()); }
};

// The fixture player: negative hit points, a coloured weapon, the Death
// Knight skill without uses left today, the Mystic skill at level 0 with
// uses, class `player_class`.
RecordBytes fixture_player(int player_class) {
  RecordBytes r;
  // As the stats screen shows them: 72 and 78 are hit points and their maximum, 105 forest fights,
  // 107 player fights, 109 and 113 gold in hand and in the bank, 117 defence, 119 attack, 121
  // charm, 127 level, 156 gems, 158 experience.
  r.i16(72, -3).i16(78, 50).text(82, "`4Red`2Sword").i16(105, 15).i16(107, 3).i32(109, 1000000).i32(113, -20);
  r.i16(117, 18).i16(119, 20).i16(121, 4).i16(127, 7).text(131, "Leather").i16(156, 2).i32(158, 12345);
  r.i8(179, player_class);
  r.i8(214, 5).i8(215, 0).i8(216, 40);  // skill levels
  r.i8(217, 0).i8(218, 2).i8(219, 1);   // uses left today
  return r;
}

// Fits the left half of a stats line into the 35 columns before column 36.
std::string two_columns(std::string left, std::string_view right) {
  // Pads a short left half and cuts a long one, so the right half starts at column 36 either way.
  left.resize(35, ' ');
  return left + std::string(right);
}

class PlayerRecordTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    reset_hostlink_layer();
    init_host_link();
    // Set directly because these tests read no drop file; it names the file that write_players
    // creates.
    door_state().player_file = "C:\\LORD\\PLAYER.DAT";
  }
  void TearDown() override {
    reset_hostlink_layer();
    DoorTest::TearDown();
  }
  void write_players(const std::vector<RecordBytes>& records, std::string_view tail = {}) {
    std::string file;
    for (const RecordBytes& r : records) file += r.bytes();
    drive.write("LORD/PLAYER.DAT", file + std::string(tail));
  }
  bool console_shows(std::string_view text) const {
    for (const std::string& line : drive.front.lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

struct DeadCase {
  const char* name;
  int status;
  int hit_points;
  bool dead;
};

class DeadPlayerTest : public PlayerRecordTest, public ::testing::WithParamInterface<DeadCase> {};

TEST_P(DeadPlayerTest, StatusFiveOrNoHitPointsIsDead) {
  write_players({RecordBytes().i8(154, GetParam().status).i16(72, GetParam().hit_points)});
  door_state().user_number = 0;
  read_player_record();
  EXPECT_EQ(player_status(), GetParam().status);
  // The record holds 16 bits, so 0x8000 from the table comes back as -32768.
  EXPECT_EQ(player_hit_points(), static_cast<int16_t>(GetParam().hit_points));
  EXPECT_EQ(player_is_dead(), GetParam().dead);
}

INSTANTIATE_TEST_SUITE_P(
    Records, DeadPlayerTest,
    ::testing::Values(DeadCase{"status_5_with_hit_points", 5, 10, true}, DeadCase{"no_hit_points", 0, 0, true},
                      DeadCase{"one_hit_point", 0, 1, false}, DeadCase{"negative_hit_points", 0, -3, true},
                      DeadCase{"other_status_alive", 4, 1, false}, DeadCase{"high_bit_is_negative", 0, 0x8000, true},
                      DeadCase{"most_hit_points", 0, 0x7FFF, false}),
    testing::CaseName());

struct IndexCase {
  const char* name;
  int user_number;
  std::string tail;  // bytes after the three whole records
  int hit_points;    // of the record read; 0 when the read must fail
};

class RecordIndexTest : public PlayerRecordTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(RecordIndexTest, ReadsTheUsersRecordOrEndsTheProgram) {
  // Record n starts at byte n * 236, so user 2 reads from 472 and finds 300 hit points. User 3
  // would start at 708, the end of the file; with the 100-byte tail that record begins but lacks
  // 136 bytes, and the read must still fail. No record here has 0 hit points, since 0 in the table
  // stands for a failed read.
  write_players({RecordBytes().i16(72, 100), RecordBytes().i16(72, 200), RecordBytes().i16(72, 300)}, GetParam().tail);
  door_state().user_number = static_cast<uint16_t>(GetParam().user_number);
  int code = ending_code([] { read_player_record(); });
  if (GetParam().hit_points == 0) {
    EXPECT_EQ(code, runtime_error_exit_code());
    EXPECT_TRUE(console_shows("cannot read C:\\LORD\\PLAYER.DAT")) << "no run-time error line";
    // A failed read must leave the mark off, or a buffer without this user's record could be put
    // into the file.
    EXPECT_FALSE(player_write_back_marked());
  } else {
    EXPECT_EQ(code, -1);
    EXPECT_EQ(player_hit_points(), GetParam().hit_points);
    EXPECT_TRUE(player_write_back_marked());
  }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordIndexTest,
                         ::testing::Values(IndexCase{"user_0_is_the_first_record", 0, "", 100},
                                           IndexCase{"user_2_is_the_third_record", 2, "", 300},
                                           IndexCase{"beyond_the_end", 3, "", 0},
                                           IndexCase{"far_beyond_the_end", 60000, "", 0},
                                           IndexCase{"record_cut_short", 3, std::string(100, '\x01'), 0}),
                         testing::CaseName());

TEST_F(PlayerRecordTest, MissingPlayerFileEndsTheProgram) {
  EXPECT_EQ(ending_code([] { read_player_record(); }), runtime_error_exit_code());
  EXPECT_TRUE(console_shows("cannot open C:\\LORD\\PLAYER.DAT"));
}

TEST_F(PlayerRecordTest, WriteBackPutsTheBufferAtTheUsersRecordOnly) {
  const RecordBytes first = RecordBytes().i16(72, 1), second = fixture_player(2), third = RecordBytes().i16(72, 3);
  write_players({first, second, third});
  door_state().user_number = 1;
  read_player_record();
  EXPECT_TRUE(player_write_back_marked());
  // Clearing the mark leaves the buffer as it is, and the direct call of write_player_record below
  // still writes it.
  clear_player_write_back();
  EXPECT_FALSE(player_write_back_marked());
  // The file changes under the hub; the buffer goes back as it was read.
  write_players({first, RecordBytes(), third});
  write_player_record();
  // Comparing the whole file shows that bytes 236 to 471 came from the buffer and that both
  // neighbours and the file's length are unchanged.
  EXPECT_EQ(drive.read("LORD/PLAYER.DAT"), first.bytes() + second.bytes() + third.bytes());
}

struct ClassCase {
  const char* name;
  int player_class;
  std::string interest;  // row 15 after its fixed start
  int pause_row;
};

class StatsScreenTest : public PlayerRecordTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(StatsScreenTest, ShowsTheRecord) {
  write_players({RecordBytes(), fixture_player(GetParam().player_class)});
  door_state().user_number = 1;
  set_user_name("bob");
  read_player_record();
  // Typed ahead to answer the pause that closes the screen; no key remaining afterwards shows that
  // the pause took it.
  drive.keyboard.type("x");

  show_player_stats();

  EXPECT_EQ(drive.keyboard.remaining(), 0u) << "no pause at the end";
  // Element 0 is row 1. The Death Knight skill, level 5 with 0 uses, gets no row, while the Mystic
  // skill, level 0 with 2 uses, gets one that says NONE.
  const std::vector<std::string> expected = {
      "",
      "  Bob's LORD Stats",
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
      "  Experience   : 12345",
      two_columns("  Level        : 7", "Hit Points         :(-3 of 50)"),
      two_columns("  Forest Fights: 15", "Player Fights Left : 3"),
      two_columns("  Gold In Hand : 1000000", "Gold In Bank       : -20"),
      two_columns("  Weapon       : RedSword", "Attack Strength    : 20"),
      two_columns("  Armour       : Leather", "Defensive Strength : 18"),
      two_columns("  Charm        : 4", "Gems               : 2"),
      "",
      two_columns("  The Mystic Skills: NONE", "Uses Today         : (2)"),
      two_columns("  The Thieving Skills: 40", "Uses Today         : (1)"),
      "",
      "  You are currently interested in " + GetParam().interest,
      "",
      "",
  };
  for (size_t row = 1; row <= expected.size(); ++row) {
    // Rows are compared without trailing spaces, which the interest line has when the class gives
    // no text.
    std::string want = expected[row - 1];
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(row_text(static_cast<int>(row)), want) << "row " << row;
  }
  EXPECT_EQ(current_row(), GetParam().pause_row);
  EXPECT_EQ(current_column(), 1);
  // The weapon's host colour codes are shown in colour.
  EXPECT_EQ(drive.screen.at(18, 8).attr, 0x04);
  // Column 21 is the S of Sword, after `2. Column 36 starts the right-hand label and 57 its value.
  EXPECT_EQ(drive.screen.at(21, 8).attr, 0x02);
  EXPECT_EQ(drive.screen.at(36, 8).attr, 0x02);
  EXPECT_EQ(drive.screen.at(57, 8).attr, 0x0A);
  EXPECT_EQ(drive.screen.at(3, 2).attr, 0x0F);
  EXPECT_EQ(drive.screen.at(7, 2).attr, 0x02);
}

INSTANTIATE_TEST_SUITE_P(Classes, StatsScreenTest,
                         ::testing::Values(ClassCase{"death_knight", 1, "Death Knight Skills.", 17},
                                           ClassCase{"mystic", 2, "The Mystic Skills.", 17},
                                           ClassCase{"thieving", 3, "The Thieving Skills.", 17},
                                           // No class: the line is ended by the empty line that follows.
                                           ClassCase{"none", 0, "", 16}, ClassCase{"unknown", 4, "", 16}),
                         testing::CaseName());

// A length byte larger than the name's 22 characters must not reach into
// the fields behind it (here the status byte, "Z").
TEST_F(PlayerRecordTest, OverlongNameLengthStaysInItsField) {
  RecordBytes r = fixture_player(1);
  // The order matters: text stores 22 as the length, then i8 replaces it with 255. The letters
  // fill bytes 132 to 153, so the Z at 154 is the first byte that an unchecked length would show.
  r.text(131, std::string(22, 'A')).i8(131, 255).i8(154, 'Z');
  write_players({r});
  door_state().user_number = 0;
  read_player_record();
  open_door_to_caller();
  drive.keyboard.type("x");
  show_player_stats();
  std::string seen = received();
  // An escape sequence right after the 22nd letter shows that the name ended at the edge of its
  // field.
  EXPECT_NE(seen.find(std::string(22, 'A') + "\x1b["), std::string::npos);
  EXPECT_EQ(seen.find("AZ"), std::string::npos);
}

}  // namespace
}  // namespace zolt
