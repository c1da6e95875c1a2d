#include "registry/usage_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "platform/dos/dos_view.h"
#include "registry/working_files.h"
#include "util/dos_file.h"
#include "util/file_helpers.h"
#include "util/file_lock.h"
#include "util/file_replace.h"
#include "util/path_helpers.h"
#include "util/program_end.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

using RecordBytes = std::array<uint8_t, kUsageRecordSize>;

constexpr size_t kCountOffset = 1 + kUsageTitleMax;
// The run-time error of a read past the end of a file of records.
constexpr int kDiskReadError = 100;

RecordBytes encode(const UsageRecord& record) {
  RecordBytes bytes{};
  size_t length = std::min(record.title.size(), kUsageTitleMax);
  bytes[0] = static_cast<uint8_t>(length);
  std::copy_n(record.title.begin(), length, bytes.begin() + 1);
  bytes[kCountOffset] = static_cast<uint8_t>(record.uses & 0xFF);
  bytes[kCountOffset + 1] = static_cast<uint8_t>(record.uses >> 8);
  return bytes;
}

UsageRecord decode(const RecordBytes& bytes) {
  size_t length = std::min<size_t>(bytes[0], kUsageTitleMax);
  UsageRecord record;
  record.title.assign(reinterpret_cast<const char*>(bytes.data()) + 1, length);
  record.uses = static_cast<uint16_t>(bytes[kCountOffset] | (bytes[kCountOffset + 1] << 8));
  return record;
}

// Whole records in the named file, 0 when it is missing.
int32_t records_in(std::string_view name) { return record_count(name, kUsageRecordSize); }

UsageRecord read_record_of(std::string_view name, int32_t n) {
  RecordBytes bytes{};
  if (!read_record(name, n, bytes))
    runtime_error_exit(kDiskReadError, "read", util_files().full_path(name),
                       "record " + std::to_string(n) + " is past the end of the file");
  return decode(bytes);
}

void write_record_of(std::string_view name, int32_t n, const UsageRecord& record) {
  RecordBytes bytes = encode(record);
  write_record(name, n, bytes);
}

// The file holding only the header.
void create_file_of(std::string_view name) {
  create_empty_file(name);
  write_record_of(name, 0, UsageRecord{});
}

// The record count and the additions below work on the working name and
// take no lock: the public operations that use them hold it.

int16_t count_of_records() {
  int32_t records = records_in(usage_working_name());
  return static_cast<int16_t>(std::clamp<int32_t>(records - 1, 0, std::numeric_limits<int16_t>::max()));
}

void write_at(int32_t n, const UsageRecord& record) {
  const std::string& name = usage_working_name();
  // An existing file too short to hold its header gets one, so that record
  // 1 is never written where record 0 belongs.
  if (records_in(name) == 0) create_file_of(name);
  write_record_of(name, n, record);
}

// Writes a record at the end of the file; should the write fail (a full
// disk), the file is cut back to its whole records before the run ends.
void append_record_at_end(int32_t n, const UsageRecord& record) {
  const std::string& name = usage_working_name();
  const int32_t records = records_in(name);
  try {
    write_at(n, record);
  } catch (const ProgramEnd&) {
    if (file_exists(name) && records > 0) {
      DosFile f(name, DosFile::How::ReadWrite);
      f.seek(int64_t{records} * static_cast<int64_t>(kUsageRecordSize));
      f.truncate();
      f.close();
    }
    throw;
  }
}

int32_t append_titled(std::string_view title) {
  const int32_t n = count_of_records() + 1;
  append_record_at_end(n, UsageRecord{cut_text(title, kUsageTitleMax), 1});
  return n;
}

// The first record with this title, with its number; nullopt without one.
std::optional<std::pair<int32_t, UsageRecord>> first_titled(std::string_view title) {
  const int16_t n = count_of_records();
  for (int32_t i = 1; i <= n; ++i) {
    UsageRecord r = read_record_of(usage_working_name(), i);
    if (r.title == title) return std::make_pair(i, std::move(r));
  }
  return std::nullopt;
}

// Record n while it still holds the title the sysop was shown, else the
// first record that holds it.
std::optional<std::pair<int32_t, UsageRecord>> shown_record(int32_t n, std::string_view shown_title) {
  if (n >= 1 && n <= count_of_records()) {
    UsageRecord r = read_record_of(usage_working_name(), n);
    if (r.title == shown_title) return std::make_pair(n, std::move(r));
  }
  return first_titled(shown_title);
}

void remove_if_present(std::string_view name) {
  if (file_exists(name)) delete_file(name);
}

std::string header_bytes() {
  RecordBytes header = encode(UsageRecord{});
  return std::string(header.begin(), header.end());
}

// Holds the usage file's lock, making the file (its header alone) first
// when it is missing, so that the first use of all is counted under the
// lock as well.
class UsageLock {
 public:
  UsageLock() : lock_(usage_working_name(), header_bytes()) {}

 private:
  FileLock lock_;
};

constexpr int32_t kNoRecord = -1;

// The program directory's usage file rewritten from the working name's
// without record `dropped` (kNoRecord: none) and without the untitled
// records, while the caller holds the working name's lock (`held`; false
// for a missing file). The new file takes the old one's place whole, in one
// step; without a titled record no file remains.
void rewrite_without(int32_t dropped, bool held) {
  const std::string dat = cut_text(with_backslash(program_dir()) + "ZOLT.DAT", kMaxPath);
  const std::string& source = usage_working_name();
  // The header is read like any record: only titled records survive.
  std::string bytes = header_bytes();
  const int32_t records = held ? records_in(source) : 0;
  for (int32_t i = 0; i < records; ++i) {
    if (i == dropped) continue;
    UsageRecord r = read_record_of(source, i);
    if (r.title.empty()) continue;
    RecordBytes record = encode(r);
    bytes.append(record.begin(), record.end());
  }
  const bool same = util_files().same_file(source, dat);
  if (bytes.size() > kUsageRecordSize)
    replace_file(dat, bytes);
  else
    remove_if_present(dat);
  if (!same) remove_if_present(source);
}

}  // namespace

const std::string& usage_working_name() { return working_files().usage_file; }

void set_usage_working_name(std::string_view name) { working_files().usage_file = cut_text(name, kMaxPath); }

int16_t usage_record_count() { return count_of_records(); }

UsageRecord read_usage_record(int32_t n) { return read_record_of(usage_working_name(), n); }

void create_usage_file() { create_file_of(usage_working_name()); }

void write_usage_record(int32_t n, const UsageRecord& record) {
  UsageLock lock;
  write_at(n, record);
}

int32_t append_usage_record(std::string_view title) {
  UsageLock lock;
  return append_titled(title);
}

void count_use(std::string_view title) {
  std::string wanted = cut_text(title, kUsageTitleMax);
  UsageLock lock;
  if (auto found = first_titled(wanted)) {
    ++found->second.uses;  // 65535 wraps to 0
    write_at(found->first, found->second);
    return;
  }
  append_titled(wanted);
}

std::vector<UsageRecord> with_use_counted(std::vector<UsageRecord> records, std::string_view title) {
  std::string wanted = cut_text(title, kUsageTitleMax);
  for (UsageRecord& r : records)
    if (r.title == wanted) {
      ++r.uses;  // 65535 wraps to 0
      return records;
    }
  records.push_back(UsageRecord{std::move(wanted), 1});
  return records;
}

std::optional<int32_t> change_usage_record(int32_t n, std::string_view shown_title, const UsageChange& change) {
  FileLock lock(usage_working_name(), FileLock::IfPresent);
  if (!lock.held()) return std::nullopt;
  auto found = shown_record(n, shown_title);
  if (!found) return std::nullopt;
  UsageRecord& r = found->second;
  if (change.title) r.title = cut_text(*change.title, kUsageTitleMax);
  if (change.uses) r.uses = *change.uses;
  write_at(found->first, r);
  return found->first;
}

bool delete_usage_record(int32_t n, std::string_view shown_title) {
  {
    FileLock lock(usage_working_name(), FileLock::IfPresent);
    if (!lock.held()) return false;
    auto found = shown_record(n, shown_title);
    if (!found) return false;
    rewrite_without(found->first, true);
  }
  set_usage_working_name(with_backslash(program_dir()) + "ZOLT.DAT");
  return true;
}

void compact_usage_file() {
  {
    FileLock lock(usage_working_name(), FileLock::IfPresent);
    rewrite_without(kNoRecord, lock.held());
  }
  set_usage_working_name(with_backslash(program_dir()) + "ZOLT.DAT");
}

std::optional<std::vector<UsageRecord>> read_usage_records() {
  // A look: other nodes' looks go on beside it, a count waits for it.
  FileLock lock(usage_working_name(), FileLock::IfPresent, FileLock::Shared);
  if (!lock.held()) return std::nullopt;
  std::vector<UsageRecord> records;
  const int16_t n = count_of_records();
  records.reserve(static_cast<size_t>(n));
  // The file is read once, not a record at a time.
  const std::vector<uint8_t> bytes = read_raw_file(usage_working_name());
  for (int32_t i = 1; i <= n && (static_cast<size_t>(i) + 1) * kUsageRecordSize <= bytes.size(); ++i) {
    RecordBytes record{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(i) * kUsageRecordSize),
                kUsageRecordSize, record.begin());
    records.push_back(decode(record));
  }
  return records;
}

}  // namespace zolt
