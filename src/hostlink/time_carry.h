// The time of a call counted to the millisecond across the hub's runs.
// Line 5 of INFO.<node> holds whole minutes; what a run used below a whole
// minute is carried, in ZOLT<node>.SEC in the hub's directory, to the next
// run of the same call, which counts it first. A run is charged the whole
// minutes of what it used and what was carried to it, never more: three
// runs of 22 s from 45 minutes leave 44, five runs of 1.2 s leave 45.
//
// The carry counts only for the INFO.<node> that the hub wrote: it names
// that file by its bytes (length and hash) and by what the system keeps of
// its last change (time, device, inode). A drop file that LORD wrote anew,
// bytes for bytes the same or not, is another file, and the carry is
// ignored. The write-back goes in three steps, each one write of the
// carry or of the drop file: (1) the carry names both the drop file as it
// is (with what was carried to this run) and the bytes about to be
// written (with what this run carries on); (2) the drop file is written;
// (3) the carry names the written file by its last change as well. A kill
// between (1) and (2) leaves the old file with its old carry; one between
// (2) and (3) leaves the new bytes, whose carry counts when the file was
// changed within seconds after the carry (and so by this write-back, not by
// a later LORD). No order of kills loses a minute or counts one twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolt {

class DosView;

// What names one drop file: its bytes and its last change.
struct DropFileIdentity {
  int64_t size = 0;
  uint64_t hash = 0;
  int64_t changed_ns = 0;  // 0 with device and inode: not written yet
  uint64_t device = 0;
  uint64_t inode = 0;
};

// An identity of `bytes` alone, before they are written.
DropFileIdentity identity_of_bytes(std::string_view bytes);

// A carry file's two entries: the drop file the run read, with what was
// carried to the run, and the one it writes, with what it carries on.
struct TimeCarry {
  enum class Kind : uint8_t { None, Read, Writing, Written };
  struct Entry {
    Kind kind = Kind::None;
    int32_t carried_ms = 0;  // 0 .. 59999
    DropFileIdentity file;
  };
  Entry read;
  Entry written;
};

// The carry file's text: fixed in length, so that each write-back writes
// it over itself in one write; it ends in a hash of what comes before it.
std::string time_carry_text(const TimeCarry& carry);
// The carry in `text`; nullopt when it is not a whole carry file.
std::optional<TimeCarry> parse_time_carry(std::string_view text);

// How long after the carry's change a drop file changed by step (2) may
// have been changed, for the carry to count for it before step (3).
inline constexpr int64_t kCarryWriteWindowNs = int64_t{5} * 1000 * 1000 * 1000;

// What the carry carries to a run that found the drop file `info`, the
// carry file having last changed at `carry_changed_ns`; 0 when it does not
// name that file.
int32_t carried_ms_for(const TimeCarry& carry, const DropFileIdentity& info, int64_t carry_changed_ns);

// Line 5 and the carry after a run that read `minutes` with `carried_ms`
// carried to it and used `used_ms`: the whole minutes of both are charged,
// the rest is carried on. Never below 0 minutes; nothing is carried from
// 0 minutes.
struct CountedTime {
  int32_t minutes = 0;
  int32_t carried_ms = 0;
};
CountedTime count_run(int32_t minutes, int32_t carried_ms, int64_t used_ms);
// Line 5 when nothing can be carried on: the minutes left rounded to the
// nearest.
int32_t nearest_minutes_left(int32_t minutes, int32_t carried_ms, int64_t used_ms);

// ZOLT<node>.SEC in the DOS directory `hub_dir` (empty: the current one).
std::string time_carry_name(std::string_view hub_dir, int node);

// What the carry file `name` carries to a run that found the drop file
// `info`: 0 when it is missing, not whole or names another file.
int32_t read_time_carry(DosView& fs, const std::string& name, const DropFileIdentity& info);

}  // namespace zolt
