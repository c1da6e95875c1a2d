// The usage file ZOLT.DAT: how often each IGM was launched from the hub.
//
// The file is a row of 83-byte records and nothing else: a length byte
// (0-80), 80 title bytes (those after the length are written as zeros and
// never read), and the use count as a little-endian 16-bit unsigned number.
// Record 0 is a header with an empty title and no uses; records 1 to N are
// the IGMs, titles in plain text. Every operation opens and closes the file
// itself; none keeps a handle.
//
// All nodes of a board share the file. Every operation that changes it
// (count_use, append_usage_record, write_usage_record,
// change_usage_record, delete_usage_record, compact_usage_file) and the
// bulletins' and the editor's reading (read_usage_records, under the lock
// taken shared, so that readers do not wait for one another) hold the POSIX
// lock on ZOLT.DAT itself for their whole run (FileLock), so two nodes
// never lose a use, the sysop's editor never writes back a count that a
// node changed meanwhile, and a program that locks the file the POSIX way
// is honoured. The lock is taken once by each of these outer operations;
// they never call one another. A use is counted in place, one record written at once; a
// record added at the end that a failure leaves partial is cut off again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

inline constexpr size_t kUsageRecordSize = 83;
inline constexpr size_t kUsageTitleMax = 80;

struct UsageRecord {
  std::string title;  // plain text, at most 80 characters
  uint16_t uses = 0;
  bool operator==(const UsageRecord&) const = default;
};

// The name the operations use for the usage file: the run's working name
// (working_files().usage_file). It starts as the bare "ZOLT.DAT", in the
// program's directory, which is current for the whole run; the door
// opening and every compaction make it program directory + "ZOLT.DAT".
const std::string& usage_working_name();
void set_usage_working_name(std::string_view name);

// N, the number of IGM records (the records after the header); 0 when the
// file is missing or holds no whole record after the header. Limited to
// 32767.
int16_t usage_record_count();

// Record n. A missing file, and a record past the end of the file, are
// run-time errors. A length byte above 80 reads as 80.
UsageRecord read_usage_record(int32_t n);

// Creates (or empties) the file and writes the header as record 0.
void create_usage_file();

// Writes `record` as record n (N + 1 appends); a missing file is created
// with its header first. The title is cut to 80 characters.
void write_usage_record(int32_t n, const UsageRecord& record);

// Appends (title cut to 80 characters, 1 use) after the last record; a
// missing file is created with its header first. Gives the new record's
// number.
int32_t append_usage_record(std::string_view title);

// One more use of the IGM with this plain-text title (cut to 80
// characters): the first record whose title is exactly equal, letter case
// included, gains a use (65535 wraps to 0); without one, a record with one
// use is appended.
void count_use(std::string_view title);

// The records 1 to N as count_use(title) would leave them.
std::vector<UsageRecord> with_use_counted(std::vector<UsageRecord> records, std::string_view title);

// The fields of a record the sysop changed; a field left empty keeps what
// the file holds.
struct UsageChange {
  std::optional<std::string> title;
  std::optional<uint16_t> uses;
};

// Applies `change`, under the lock, to the record as the file holds it
// then: record n when its title is still `shown_title`, else the first
// record with that title (the file was compacted meanwhile). Uses that
// nodes counted since the record was shown are kept unless the change sets
// the count. Gives the number of the record changed; nullopt when no
// record holds the title any more, which changes nothing.
std::optional<int32_t> change_usage_record(int32_t n, std::string_view shown_title, const UsageChange& change);

// Removes the record found as change_usage_record finds it and compacts
// the file (compact_usage_file), in one step under the lock. False when no
// record holds the title any more, which changes nothing.
bool delete_usage_record(int32_t n, std::string_view shown_title);

// Rewrites the file without the records whose title is empty, keeping the
// order of the others, with a new header. When no titled record is left,
// no usage file remains. The new file replaces the old one whole
// (replace_file), so a kill or a full disk leaves the old file or the new
// one, never neither. Afterwards the working name is program directory +
// "ZOLT.DAT".
void compact_usage_file();

// Records 1 to N in file order, read under the lock taken shared (a change
// waits for the read, other reads do not); nullopt when there is no usage
// file.
std::optional<std::vector<UsageRecord>> read_usage_records();

}  // namespace zolt
