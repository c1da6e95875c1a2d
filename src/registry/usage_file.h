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
// (count_use, append_usage_record, write_usage_record, compact_usage_file)
// and the bulletins' reading (read_usage_records) hold the POSIX lock on
// ZOLT.DAT itself for their whole run (FileLock), so two nodes never lose a
// use and a program that locks the file the POSIX way is honoured. The
// lock is taken once by each of these outer operations; they never call
// one another. A use is counted in place, one record written at once; a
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

// The record that every read fills and every write writes; the usage
// editor edits it in place.
UsageRecord& current_usage();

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

// Fills current_usage from record n. A missing file, and a record past the
// end of the file, are run-time errors. A length byte above 80 reads as 80.
void read_usage_record(int32_t n);

// Creates (or empties) the file and writes the header as record 0;
// current_usage is as it was before.
void create_usage_file();

// Writes current_usage as record n (N + 1 appends); a missing file is
// created with its header first. The title is cut to 80 characters.
void write_usage_record(int32_t n);

// current_usage := (title cut to 80 characters, 1 use), written as record
// N + 1; a missing file is created with its header first.
void append_usage_record(std::string_view title);

// One more use of the IGM with this plain-text title (cut to 80
// characters): the first record whose title is exactly equal, letter case
// included, gains a use (65535 wraps to 0); without one, a record with one
// use is appended.
void count_use(std::string_view title);

// Rewrites the file without the records whose title is empty, keeping the
// order of the others, with a new header. When no titled record is left,
// no usage file remains. The new file replaces the old one whole
// (replace_file), so a kill or a full disk leaves the old file or the new
// one, never neither. Afterwards the working name is program directory +
// "ZOLT.DAT".
void compact_usage_file();

// Records 1 to N in file order, read under the lock; nullopt when there is
// no usage file. current_usage holds the last record read.
std::optional<std::vector<UsageRecord>> read_usage_records();

}  // namespace zolt
