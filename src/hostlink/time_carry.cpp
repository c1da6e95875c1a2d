/*
 * Keeps the part of a run's time that is below a whole minute. time_carry_text and
 * parse_time_carry turn the two entries into a fixed-length text and back, with a hash at its end.
 * read_time_carry loads that text, and carried_ms_for picks the milliseconds of the entry that
 * matches the drop file found. count_run then splits carried and used time into minutes charged
 * and a new remainder. A carry file that cannot be read or does not match yields 0 ms rather than
 * an error.
 */
#include "hostlink/time_carry.h"

#include <array>
#include <vector>

#include "platform/byte_hash.h"
#include "platform/dos/dos_view.h"
#include "util/path_helpers.h"

namespace zolt {

namespace {

constexpr int64_t kMinuteMs = 60000;
constexpr std::string_view kHead = "ZOLT TIME CARRY\r\n";
constexpr std::string_view kCheck = "CHECK ";
// A line: kind (5), carried ms (5 digits), size, hash, change time,
// device, inode (16 hex digits each), CR LF.
constexpr size_t kEntryLength = 5 + 1 + 5 + 5 * (1 + 16) + 2;
// An entry is 98 bytes, so the whole text is 17 + 2 * 98 + 6 + 16 + 2 = 237.
constexpr size_t kTextLength = kHead.size() + 2 * kEntryLength + kCheck.size() + 16 + 2;

// In the order of TimeCarry::Kind, which indexes this table when writing and is cast back from the
// position when parsing. Each word must be five characters long, padded with a space if shorter,
// or the fixed offsets of a line shift.
constexpr std::array<std::string_view, 4> kKinds = {"NONE ", "READ ", "WRITE", "WROTE"};

std::string hex16(uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(16, '0');
  for (size_t i = 16; i-- > 0; value >>= 4) s[i] = digits[value & 0xF];
  return s;
}

// Takes exactly what hex16 writes: 16 digits, upper case only. Sixteen digits of 4 bits fill the
// 64 bits, so nothing is shifted out.
std::optional<uint64_t> parse_hex16(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    v = v << 4 | static_cast<uint64_t>(digit);
  }
  return v;
}

std::string entry_text(const TimeCarry::Entry& e) {
  std::string ms = std::to_string(e.carried_ms);
  std::string s(kKinds[static_cast<size_t>(e.kind)]);
  // Relies on carried_ms being 0 to 59999: 1200 becomes "01200", but six digits would make the
  // unsigned padding count wrap round.
  s += " " + std::string(5 - ms.size(), '0') + ms;
  // The signed size and change time are cast to unsigned with their bits kept; parse_entry casts
  // them back.
  for (uint64_t v : {static_cast<uint64_t>(e.file.size), e.file.hash, static_cast<uint64_t>(e.file.changed_ns),
                     e.file.device, e.file.inode})
    s += " " + hex16(v);
  return s + "\r\n";
}

std::optional<TimeCarry::Entry> parse_entry(std::string_view line) {
  if (line.size() != kEntryLength || line.substr(kEntryLength - 2) != "\r\n") return std::nullopt;
  TimeCarry::Entry e;
  size_t kind = 0;
  while (kind < kKinds.size() && line.substr(0, 5) != kKinds[kind]) ++kind;
  if (kind == kKinds.size() || line[5] != ' ') return std::nullopt;
  e.kind = static_cast<TimeCarry::Kind>(kind);
  int32_t ms = 0;
  for (char c : line.substr(6, 5)) {
    if (c < '0' || c > '9') return std::nullopt;
    ms = ms * 10 + (c - '0');
  }
  // A carry is always less than a minute, since count_run charges whole ones; 60000 or more marks
  // a bad entry.
  if (ms >= kMinuteMs) return std::nullopt;
  e.carried_ms = ms;
  std::array<uint64_t, 5> v{};
  for (size_t i = 0; i < v.size(); ++i) {
    // The spaces stand at 11, 28, 45, 62 and 79, so the last number ends at 95, right before CR
    // LF.
    const size_t at = 11 + i * 17;
    if (line[at] != ' ') return std::nullopt;
    std::optional<uint64_t> n = parse_hex16(line.substr(at + 1, 16));
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  e.file = {static_cast<int64_t>(v[0]), v[1], static_cast<int64_t>(v[2]), v[3], v[4]};
  return e;
}

bool same_bytes(const DropFileIdentity& a, const DropFileIdentity& b) { return a.size == b.size && a.hash == b.hash; }

bool same_file(const DropFileIdentity& a, const DropFileIdentity& b) {
  return same_bytes(a, b) && a.changed_ns == b.changed_ns && a.device == b.device && a.inode == b.inode;
}

}  // namespace

// Change time, device and inode stay 0, so such an identity is meant to be matched by same_bytes,
// not by same_file.
DropFileIdentity identity_of_bytes(std::string_view bytes) {
  DropFileIdentity id;
  id.size = static_cast<int64_t>(bytes.size());
  id.hash = fnv1a_64(bytes);
  return id;
}

std::string time_carry_text(const TimeCarry& carry) {
  std::string s(kHead);
  s += entry_text(carry.read);
  s += entry_text(carry.written);
  return s + std::string(kCheck) + hex16(fnv1a_64(s)) + "\r\n";
}

std::optional<TimeCarry> parse_time_carry(std::string_view text) {
  // The length is checked first, so that the fixed offsets used below all lie inside the text.
  if (text.size() != kTextLength || text.substr(0, kHead.size()) != kHead) return std::nullopt;
  const size_t check_at = kHead.size() + 2 * kEntryLength;
  if (text.substr(check_at) != std::string(kCheck) + hex16(fnv1a_64(text.substr(0, check_at))) + "\r\n")
    return std::nullopt;
  std::optional<TimeCarry::Entry> read = parse_entry(text.substr(kHead.size(), kEntryLength));
  std::optional<TimeCarry::Entry> written = parse_entry(text.substr(kHead.size() + kEntryLength, kEntryLength));
  if (!read || !written) return std::nullopt;
  return TimeCarry{*read, *written};
}

int32_t carried_ms_for(const TimeCarry& carry, const DropFileIdentity& info, int64_t carry_changed_ns) {
  // A file named by its change too is that file and no other.
  for (const TimeCarry::Entry* e : {&carry.written, &carry.read})
    if ((e->kind == TimeCarry::Kind::Written || e->kind == TimeCarry::Kind::Read) && same_file(e->file, info))
      return e->carried_ms;
  // Bytes about to be written: theirs when the file holding them changed
  // right after the carry did (a drop file of the same bytes that LORD
  // writes later is not this one). A second of the other way round is
  // allowed for clocks of two file systems.
  const TimeCarry::Entry& w = carry.written;
  // Positive when the drop file changed after the carry: 2 s after counts, as does half a second
  // before, but 6 s after is outside the window.
  const int64_t after = info.changed_ns - carry_changed_ns;
  if (w.kind == TimeCarry::Kind::Writing && same_bytes(w.file, info) && after >= -int64_t{1000} * 1000 * 1000 &&
      after <= kCarryWriteWindowNs)
    return w.carried_ms;
  return 0;
}

// With 45 minutes, 50000 ms carried and 22000 ms used, 72000 ms are counted: 44 minutes are left
// and 12000 ms are carried on. A negative used_ms counts as 0, and when no minute is left the
// remainder is dropped too.
CountedTime count_run(int32_t minutes, int32_t carried_ms, int64_t used_ms) {
  if (minutes <= 0) return {};
  const int64_t counted = int64_t{carried_ms} + (used_ms < 0 ? 0 : used_ms);
  const int64_t left = int64_t{minutes} - counted / kMinuteMs;
  if (left <= 0) return {};
  return {static_cast<int32_t>(left), static_cast<int32_t>(counted % kMinuteMs)};
}

int32_t nearest_minutes_left(int32_t minutes, int32_t carried_ms, int64_t used_ms) {
  if (minutes <= 0) return 0;
  const int64_t counted = int64_t{carried_ms} + (used_ms < 0 ? 0 : used_ms);
  // Half a minute is added before the division, so of 45 minutes 29999 ms leave 45 and 30000 ms
  // leave 44.
  const int64_t left = int64_t{minutes} - (counted + kMinuteMs / 2) / kMinuteMs;
  return left <= 0 ? 0 : static_cast<int32_t>(left);
}

std::string time_carry_name(std::string_view hub_dir, int node) {
  return (hub_dir.empty() ? std::string() : with_backslash(hub_dir)) + "ZOLT" + std::to_string(node) + ".SEC";
}

int32_t read_time_carry(DosView& fs, const std::string& name, const DropFileIdentity& info) {
  DosResult<FileStamp> stamp = fs.stamp(name);
  if (!stamp.ok() || stamp.value.size != static_cast<int64_t>(kTextLength)) return 0;
  DosResult<int> h = fs.open(name, OpenMode::Read);
  if (!h.ok()) return 0;
  // One byte more than a whole carry, so a file that has grown since its stamp was taken reads too
  // long and fails the length check in parse_time_carry.
  std::vector<uint8_t> bytes(kTextLength + 1);
  DosResult<size_t> r = fs.read(h.value, bytes);
  // Closed before the result is looked at, so that a failed read does not leave the handle open.
  fs.close(h.value);
  if (!r.ok()) return 0;
  std::optional<TimeCarry> carry =
      parse_time_carry(std::string_view(reinterpret_cast<const char*>(bytes.data()), r.value));
  return carry ? carried_ms_for(*carry, info, stamp.value.changed_ns) : 0;
}

}  // namespace zolt
