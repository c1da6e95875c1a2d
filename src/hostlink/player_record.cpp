/*
 * Moves one fixed-size player record between the player file and a buffer in the host link layer,
 * and decodes single fields from the raw bytes by their offsets. read_player_record has to run
 * before the field readers mean anything: a fresh buffer is all zeros, which player_is_dead takes
 * for a dead player. The buffer is written back whole, so bytes that are not decoded here survive
 * the round trip. The write-back mark is only kept here; write_player_record does not look at it,
 * so the caller must.
 */
#include "hostlink/player_record.h"

#include <algorithm>

#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "hostlink/host_codes.h"
#include "hostlink/host_link_layer.h"
#include "hostlink/screen_title.h"
#include "platform/dos/dos_view.h"
#include "util/dos_file.h"
#include "util/shared_utilities.h"
#include "util/text_helpers.h"

namespace zolt {

namespace {

// Field offsets in the record.
namespace field {
constexpr size_t kHitPoints = 72;
constexpr size_t kMaxHitPoints = 78;
constexpr size_t kWeapon = 82;
constexpr size_t kForestFights = 105;
constexpr size_t kPlayerFights = 107;
constexpr size_t kGold = 109;
constexpr size_t kBank = 113;
constexpr size_t kDefence = 117;
constexpr size_t kStrength = 119;
constexpr size_t kCharm = 121;
constexpr size_t kLevel = 127;
constexpr size_t kArmour = 131;
constexpr size_t kStatus = 154;
constexpr size_t kGems = 156;
constexpr size_t kExperience = 158;
constexpr size_t kClass = 179;
constexpr size_t kSkillLevels = 214;  // three unsigned bytes
constexpr size_t kSkillUses = 217;    // three signed bytes
}  // namespace field

// The weapon and armour names each own 23 bytes: a length byte and 22
// characters. A larger length byte would reach into the fields behind.
constexpr size_t kNameChars = 22;
constexpr uint8_t kDeadStatus = 5;

// A record that is not wholly in the file is a failed read of that file.
constexpr int kReadBeyondEnd = 100;

std::array<uint8_t, kPlayerRecordSize>& record() { return host_link_layer().player; }

// Low byte first, then cast to signed: bytes 2C 01 give 300, and FF FF give -1.
int16_t int16_at(size_t at) { return static_cast<int16_t>(record()[at] | (record()[at + 1] << 8)); }
int32_t int32_at(size_t at) {
  // Each byte is widened to unsigned 32 bits before its shift, so that a top byte of 80 or more is
  // not shifted into the sign bit of an int.
  return static_cast<int32_t>(uint32_t{record()[at]} | uint32_t{record()[at + 1]} << 8 |
                              uint32_t{record()[at + 2]} << 16 | uint32_t{record()[at + 3]} << 24);
}
std::string name_at(size_t at) {
  // A length byte of 200 counts as 22. The weapon name then stays within bytes 82 to 104, just
  // before the forest fights at 105, and the armour name within 131 to 153, just before the status
  // at 154.
  size_t len = std::min<size_t>(record()[at], kNameChars);
  return std::string(reinterpret_cast<const char*>(&record()[at + 1]), len);
}
std::string number(int32_t n) { return int_to_text(n); }

// The player file opened at the record of `user_number`, for one record's
// read or write.
class PlayerFile {
 public:
  // The name and the record number are taken from the door state at each opening, so both must be
  // the same at the write as they were at the read, or another record is overwritten.
  PlayerFile() : index_(door_state().user_number), file_(door_state().player_file, DosFile::How::ReadWrite) {
    // Multiplied in 64 bits, so a large record number cannot overflow; user number 3 seeks to byte
    // 708.
    file_.seek(int64_t{index_} * int64_t{kPlayerRecordSize});
  }

  void read(std::span<uint8_t> into) {
    if (file_.read(into) != into.size())
      file_.fail(kReadBeyondEnd, "read", "record " + int_to_text(index_) + " is beyond the end of the file");
  }
  void write(std::span<const uint8_t> bytes) { file_.write(bytes); }
  void close() { file_.close(); }

 private:
  int32_t index_;
  DosFile file_;
};

struct Skill {
  std::string_view head;
  size_t index;
};

// The index picks the byte in both three-byte groups: 1 takes its level from byte 215 and its uses
// from byte 218.
constexpr Skill kSkills[] = {
    {"^PC02  Death Knight Skills: ^PC0A"_ctl, 0},
    {"^PC02  The Mystic Skills: ^PC0A"_ctl, 1},
    {"^PC02  The Thieving Skills: ^PC0A"_ctl, 2},
};

constexpr std::string_view kClassLines[] = {
    "Death Knight ^PC0ASkills."_ctl,
    "The Mystic ^PC0ASkills."_ctl,
    "The Thieving ^PC0ASkills."_ctl,
};

}  // namespace

std::span<const uint8_t, kPlayerRecordSize> player_record() { return record(); }

void read_player_record() {
  // Read into a local array first, so the shared buffer and the mark change only after the read
  // and the close have both succeeded.
  std::array<uint8_t, kPlayerRecordSize> fresh{};
  PlayerFile f;
  f.read(fresh);
  f.close();
  record() = fresh;
  host_link_layer().player_write_back = true;
}

void clear_player_write_back() { host_link_layer().player_write_back = false; }
bool player_write_back_marked() { return host_link_layer().player_write_back; }

void write_player_record() {
  PlayerFile f;
  f.write(record());
  f.close();
}

int16_t player_hit_points() { return int16_at(field::kHitPoints); }
uint8_t player_status() { return record()[field::kStatus]; }
bool player_is_dead() { return player_status() == kDeadStatus || player_hit_points() <= 0; }

void show_player_stats() {
  // Stands between the left value and the right label of a two-field line; its ^PC02 ends the
  // value's ^PC0A.
  const std::string x36 = ctl("^PX36^PC02");
  const std::string value = ctl("^PC0A");
  show_screen_title(ctl("^PC0F  ") + user_name() + ctl("'^PC02s LORD Stats"));
  door_write_line(ctl("^PC02  Experience   : ") + value + number(int32_at(field::kExperience)));
  door_write_line(ctl("^PC02  Level        : ") + value + number(int16_at(field::kLevel)) + x36 +
                  "Hit Points         :(" + value + number(int16_at(field::kHitPoints)) + ctl(" ^PC02of ") + value +
                  number(int16_at(field::kMaxHitPoints)) + ctl("^PC02)"));
  door_write_line(ctl("^PC02  Forest Fights: ") + value + number(int16_at(field::kForestFights)) + x36 +
                  "Player Fights Left : " + value + number(int16_at(field::kPlayerFights)));
  door_write_line(ctl("^PC02  Gold In Hand : ") + value + number(int32_at(field::kGold)) + x36 +
                  "Gold In Bank       : " + value + number(int32_at(field::kBank)));
  door_write_line(ctl("^PC02  Weapon       : ") + value + convert_host_codes(name_at(field::kWeapon)) + x36 +
                  "Attack Strength    : " + value + number(int16_at(field::kStrength)));
  door_write_line(ctl("^PC02  Armour       : ") + value + convert_host_codes(name_at(field::kArmour)) + x36 +
                  "Defensive Strength : " + value + number(int16_at(field::kDefence)));
  door_write_line(ctl("^PC02  Charm        : ") + value + number(int16_at(field::kCharm)) + x36 +
                  "Gems               : " + value + number(int16_at(field::kGems)));
  door_write_line("");
  for (const Skill& s : kSkills) {
    // The uses are a signed byte: FF is -1 and its line is skipped, where an unsigned reading
    // would show 255.
    const int8_t uses = static_cast<int8_t>(record()[field::kSkillUses + s.index]);
    if (uses <= 0) continue;
    const uint8_t level = record()[field::kSkillLevels + s.index];
    door_write_line(std::string(s.head) + (level == 0 ? std::string("NONE") : number(level)) + x36 +
                    "Uses Today         : (" + value + number(uses) + ctl("^PC02)"));
  }
  door_write_line("");
  door_write(ctl("^PC0A  You are currently interested in ^PC0F"));
  const uint8_t player_class = record()[field::kClass];
  // A class outside 1 to 3 has no entry in the table and prints nothing; the empty write below
  // then merely ends the unfinished line.
  if (player_class >= 1 && player_class <= 3) door_write_line(kClassLines[player_class - 1]);
  door_write_line("");
  door_write("  ");
  pause_prompt();
}

}  // namespace zolt
