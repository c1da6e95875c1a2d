/*
 * Works on DOS files by name: finding, deleting, renaming and copying them, appending lines, and
 * reading them as text lines or fixed-size records. Text is read through LineReader, which takes
 * blocks from a file or from memory and stops at the first Ctrl-Z. The append functions keep to
 * the same rule from the other side and never leave new text behind a Ctrl-Z they found near the
 * end. Where a name may be missing, the absence codes give an empty answer, while other failures
 * end the program with the operation and the full path.
 */
#include "util/file_helpers.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/dos/dos_view.h"
#include "util/dos_file.h"
#include "util/file_lock.h"
#include "util/local_console.h"
#include "util/path_helpers.h"
#include "util/program_end.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
// Also the size of LineReader's buffer, so a line or its ending may be split between two blocks.
constexpr size_t kCopyBlock = 512;
constexpr int64_t kCtrlZWindow = 128;

[[noreturn]] void fail(int code, std::string_view verb, std::string_view name, std::string_view reason) {
  runtime_error_exit(code, verb, util_files().full_path(name), reason);
}

// Directory part of a DOS name: everything up to the last "\", "/" or the
// drive's ":"; the rest is the entry name.
size_t name_start(std::string_view name) {
  size_t cut = name.find_last_of("\\/");
  if (cut != std::string_view::npos) return cut + 1;
  // A drive without a directory: "C:NOTES.TXT" gives 2, so the entry name is "NOTES.TXT".
  if (name.size() >= 2 && name[1] == ':') return 2;
  return 0;
}

bool has_wildcard(std::string_view entry) { return entry.find_first_of("*?") != std::string_view::npos; }

// Tells "nothing of that name" from a real failure; callers turn the first into an empty result
// and end the program on the second.
bool is_absence(int code) {
  return code == dos_error::kFileNotFound || code == dos_error::kPathNotFound || code == dos_error::kNoMoreFiles;
}

// The entry names (last components) that the name stands for: the matches
// of a wildcard pattern, or the name itself when it exists. A name without
// wildcards is taken as it is, so system names that are not 8.3 names still
// work.
std::vector<std::string> matching_entries(std::string_view name, bool files_only, std::string_view verb) {
  std::vector<std::string> entries;
  std::string_view entry = name.substr(name_start(name));
  // A name that ends in a separator or is only a drive has no entry part and matches nothing.
  if (entry.empty()) return entries;
  if (!has_wildcard(entry)) {
    DosResult<uint8_t> a = util_files().get_attributes(name);
    if (!a.ok()) {
      if (!is_absence(a.code)) fail(a.code, verb, name, a.reason);
      return entries;
    }
    if (!(files_only && (a.value & dos_attr::kDirectory))) entries.emplace_back(entry);
    return entries;
  }
  uint8_t mask = files_only ? static_cast<uint8_t>(dos_attr::kAnyEntry & ~dos_attr::kDirectory) : dos_attr::kAnyEntry;
  auto found = util_files().find(name, mask);
  if (!found.ok()) {
    if (!is_absence(found.code)) fail(found.code, verb, name, found.reason);
    return entries;
  }
  for (const DosDirEntry& e : found.value)
    if (!(files_only && (e.attributes & dos_attr::kDirectory))) entries.push_back(e.name);
  return entries;
}

// Lines of a text, read in blocks from `fill` (a call that fills as much
// of a buffer as there is left and gives the count, 0 at the end).
template <typename Fill>
class LineReader {
 public:
  explicit LineReader(Fill fill) : fill_(std::move(fill)) {}

  // True once the file or a Ctrl-Z has been reached.
  bool at_end() { return peek() < 0; }

  // Ends a line at LF, CR or CR LF and leaves the ending out: "A\rB\r\nC" gives "A", "B" and "C".
  // At the end of the text it returns an empty string, so callers need at_end to tell that from an
  // empty line.
  std::string next_line() {
    std::string line;
    for (int c; (c = peek()) >= 0;) {
      ++pos_;
      if (c == '\n') break;
      if (c == '\r') {
        // This peek may load the next block, so a CR LF split between two blocks still counts as
        // one ending.
        if (peek() == '\n') ++pos_;
        break;
      }
      // Bytes beyond kMaxText are still consumed, so the rest of a long line is dropped and not
      // taken for the next line.
      if (line.size() < kMaxText) line += static_cast<char>(c);
    }
    return line;
  }

 private:
  // Gives the next byte without consuming it, or -1 at the end. A new block is loaded only once
  // the old one is used up. An empty block or a Ctrl-Z sets ended_, which stays set, so `fill_` is
  // not called again and bytes behind the Ctrl-Z are not reached.
  int peek() {
    if (ended_) return -1;
    if (pos_ == len_) {
      len_ = fill_(std::span<uint8_t>(buffer_));
      pos_ = 0;
    }
    if (len_ == 0 || buffer_[pos_] == kCtrlZ) {
      ended_ = true;
      return -1;
    }
    return buffer_[pos_];
  }

  Fill fill_;
  std::array<uint8_t, kCopyBlock> buffer_{};
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
};

// A file's lines as its reader takes them.
auto file_lines(DosFile& f) {
  // The reader keeps a reference to the file, which must stay open for as long as lines are taken.
  return LineReader([&f](std::span<uint8_t> buffer) { return f.read(buffer); });
}

// The lines of bytes in memory.
auto byte_lines(std::string_view& bytes) {
  // The view is held by reference and shortened as blocks are taken, so it must outlive the reader
  // and no longer covers the whole text afterwards.
  return LineReader([&bytes](std::span<uint8_t> buffer) {
    const size_t n = std::min(buffer.size(), bytes.size());
    std::copy_n(bytes.begin(), n, buffer.begin());
    bytes.remove_prefix(n);
    return n;
  });
}

// Takes a line before asking for the end, so an empty text gives one empty line. A final CR LF
// adds none: "A\r\nB\r\n" gives two lines.
template <typename Fill>
std::vector<std::string> all_lines(LineReader<Fill> reader) {
  std::vector<std::string> lines;
  do {
    lines.push_back(reader.next_line());
  } while (!reader.at_end());
  return lines;
}

void remove_existing(std::string_view name) {
  DosStatus s = util_files().remove_file(name);
  if (!s.ok()) fail(s.code, "delete", name, s.reason);
}

// "NAME" and ".EXT" (with its dot) of an entry name.
std::pair<std::string, std::string> split_extension(std::string_view entry) {
  size_t dot = entry.find_last_of('.');
  if (dot == std::string_view::npos) return {std::string(entry), {}};
  return {std::string(entry.substr(0, dot)), std::string(entry.substr(dot))};
}

}  // namespace

bool file_exists(std::string_view name) {
  if (name.empty()) return false;
  DosResult<uint8_t> a = util_files().get_attributes(name);
  // A name that cannot be looked at is not a missing one: saying it is
  // would send the sysop after a file that is there.
  if (!a.ok() && a.code != dos_error::kFileNotFound && a.code != dos_error::kPathNotFound)
    fail(a.code, "look for", name, a.reason);
  return a.ok() && (a.value & (dos_attr::kDirectory | dos_attr::kVolumeLabel)) == 0;
}

// Answers for several names with a single directory search when they differ only in extension, as
// MENU.TXT and MENU.ANS do; otherwise each goes through file_exists. The answers stand in the
// order of `names`.
std::vector<bool> files_exist_together(std::span<const std::string> names) {
  std::vector<bool> there(names.size(), false);
  if (names.empty()) return there;
  const std::string_view first = names[0];
  const size_t start = name_start(first);
  const std::string_view dir = first.substr(0, start);
  // Without a dot in the first name the count runs past the end and the stem is the whole entry.
  // The size test in the loop then fails, and the names are looked up one by one.
  const std::string_view stem = first.substr(start, first.find('.', start) - start);
  bool together = !stem.empty() && stem.find_first_of("*?") == std::string_view::npos;
  for (const std::string& name : names) {
    std::string_view entry = std::string_view(name).substr(name_start(name));
    // One pattern can stand for the names only if each has the same directory text, a dot right
    // after the shared stem, and a valid short name. The stem is compared without regard to case,
    // the directory exactly as written.
    together = together && name.size() == start + entry.size() && name.compare(0, start, dir) == 0 &&
               entry.size() > stem.size() && entry[stem.size()] == '.' &&
               upper_text(entry).starts_with(upper_text(stem)) && DosView::valid_short_name(entry);
  }
  if (!together) {
    for (size_t i = 0; i < names.size(); ++i) there[i] = file_exists(names[i]);
    return there;
  }
  const std::string pattern = std::string(dir) + std::string(stem) + ".*";
  auto found = util_files().find(pattern, dos_attr::kAnyEntry & ~dos_attr::kDirectory);
  if (!found.ok()) {
    if (!is_absence(found.code)) fail(found.code, "look for", pattern, found.reason);
    return there;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string wanted = upper_text(std::string_view(names[i]).substr(start));
    // Only the wanted name is put in upper case, so the match relies on the search giving its
    // names in upper case.
    for (const DosDirEntry& e : found.value) there[i] = there[i] || e.name == wanted;
  }
  return there;
}

// Deletes what the name or wildcard pattern matches; no match is not an error. The matches are all
// gathered before the first one is removed, so deleting does not disturb the search.
void delete_file(std::string_view name) {
  std::string pattern = cut_text(name, kMaxPath);
  std::string dir = pattern.substr(0, name_start(pattern));
  // The entries come back as bare names, so the directory of the pattern is put in front again.
  for (const std::string& entry : matching_entries(pattern, false, "delete")) remove_existing(dir + entry);
}

void rename_file(std::string_view from, std::string_view to) {
  DosView& fs = util_files();
  DosStatus s = fs.rename(from, to);
  if (!s.ok()) runtime_error_exit(s.code, "rename", fs.full_path(from) + " to " + fs.full_path(to), s.reason);
}

// Copies each file the source matches. The destination's name and extension are treated
// separately, and a part holding a wildcard is replaced whole by the source's: from "A.TXT",
// "*.BAK" gives "A.BAK" and "OLD.*" gives "OLD.TXT".
void copy_file(std::string_view source, std::string_view destination) {
  std::string src = cut_text(source, kMaxPath);
  std::string dst = cut_text(destination, kMaxPath);
  std::string src_dir = src.substr(0, name_start(src));
  size_t dst_cut = name_start(dst);
  std::string dst_dir = dst.substr(0, dst_cut);
  auto [dst_name, dst_ext] = split_extension(std::string_view(dst).substr(dst_cut));
  for (const std::string& entry : matching_entries(src, true, "open")) {
    auto [entry_name, entry_ext] = split_extension(entry);
    std::string from = cut_text(src_dir + entry, kMaxPath);
    std::string to = cut_text(dst_dir + (has_wildcard(dst_name) ? entry_name : dst_name) +
                                  (has_wildcard(dst_ext) ? entry_ext : dst_ext),
                              kMaxPath);
    local_stdout_line("Copying " + from + " to " + to);
    copy_one_file(from, to);
  }
}

// Returns false only when the disk filled up, after deleting the partial copy; other failures end
// the program. A file copied onto itself counts as done.
bool copy_one_file(std::string_view source, std::string_view destination) {
  // Creating the destination would empty the source first.
  if (util_files().same_file(source, destination)) return true;
  DosFile in(source, DosFile::How::ReadWrite);
  if (file_exists(destination)) {
    // DOS refuses to create over a read-only file, so the attributes are cleared first.
    DosStatus s = util_files().set_attributes(destination, 0);
    if (!s.ok()) fail(s.code, "change attributes of", destination, s.reason);
  }
  DosFile out(destination, DosFile::How::Create);
  std::array<uint8_t, kCopyBlock> block{};
  bool disk_full = false;
  for (;;) {
    size_t n = in.read(block);
    if (n == 0) break;
    if (out.write_some(std::span<const uint8_t>(block.data(), n)) < n) {
      disk_full = true;
      break;
    }
  }
  // Closed by hand so that a failing close is reported, and so that the partial copy is no longer
  // open when it is deleted.
  in.close();
  out.close();
  if (!disk_full) return true;
  if (file_exists(destination)) remove_existing(destination);
  return false;
}

void append_line(std::string_view name, std::string_view line, bool replace) {
  if (name.empty()) return;
  if (replace) delete_file(name);
  const std::string_view one[1] = {line};
  append_lines(name, one);
}

namespace {

// Where the first Ctrl-Z within the last kCtrlZWindow bytes of the file
// (`size` long) lies, or -1 when there is none there.
int64_t ctrl_z_at_end(DosFile& f, int64_t size) {
  // A file of 1000 bytes is searched from 872 on, one of 128 bytes or fewer from its start.
  const int64_t tail = std::max<int64_t>(0, size - kCtrlZWindow);
  std::array<uint8_t, kCtrlZWindow> last{};
  f.seek(tail);
  const size_t n = f.read(last);
  const auto end = last.begin() + static_cast<std::ptrdiff_t>(n);
  const auto ctrl_z = std::find(last.begin(), end, kCtrlZ);
  return ctrl_z == end ? -1 : tail + (ctrl_z - last.begin());
}

std::string lines_text(std::span<const std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += cut_text(line) + "\r\n";
  return text;
}

}  // namespace

// Writes the lines at the end of the text, which is the Ctrl-Z when one is found near the end.
// With 1000 bytes and a Ctrl-Z at 990, the file is cut to 990 and the lines start there; the
// Ctrl-Z is not put back. An empty list of lines returns early and creates no file.
void append_lines(std::string_view name, std::span<const std::string_view> lines) {
  if (name.empty() || lines.empty()) return;
  // A missing file is made and written in the same open.
  DosFile f(name, file_exists(name) ? DosFile::How::ReadWrite : DosFile::How::Create);
  const int64_t size = f.size();
  const int64_t ctrl_z = ctrl_z_at_end(f, size);
  const int64_t end = ctrl_z < 0 ? size : ctrl_z;
  f.seek(end);
  // Without the cut, old bytes behind the Ctrl-Z could remain after a shorter new text.
  if (ctrl_z >= 0) f.truncate();
  const std::string text = lines_text(lines);
  try {
    f.write(text);
  } catch (const ProgramEnd&) {
    // A full disk leaves no part of a line behind.
    f.seek(end);
    f.truncate();
    // The program still ends with the error of the write; the file has only been cut back to where
    // the text ended before.
    throw;
  }
  f.close();
}

namespace {

// Takes back `count` bytes that a cut-short append put just before `end`,
// under the file's exclusive lock: cut off when they are still the file's
// last bytes, else (another run's lines follow them) made blank, ending in
// CR LF, so that no line is left torn.
void take_back_cut_append(std::string_view name, int64_t end, size_t count) {
  FileLock lock(name, FileLock::IfPresent);
  // Without the lock the file is left as it is, since another run could be writing to it.
  if (!lock.held()) return;
  DosFile f(name, DosFile::How::ReadWrite);
  const int64_t start = end - static_cast<int64_t>(count);
  // With `end` 500 and `count` 20, a size of 500 means nothing followed and the file is cut to
  // 480. A size of 560 means another run added 60 bytes, so only 480 to 499 are overwritten.
  if (f.size() == end) {
    f.seek(start);
    f.truncate();
  } else {
    std::string blank(count, ' ');
    // A single byte has no room for CR LF and becomes one space.
    if (count >= 2) blank.replace(count - 2, 2, "\r\n");
    f.seek(start);
    f.write(blank);
  }
  f.close();
}

}  // namespace

// First tries one append write under a shared lock, so that several runs can add lines side by
// side. That needs a file whose appends arrive whole and no Ctrl-Z near its end. Otherwise the
// inner block ends, which closes the file and gives up the shared lock, and append_lines does the
// work under a lock taken without Shared.
void append_shared_line(std::string_view name, std::string_view line) {
  if (name.empty()) return;
  const std::string_view one[1] = {line};
  {
    FileLock beside(name, std::string_view{}, FileLock::Shared);
    DosFile f(name, DosFile::How::Append);
    if (f.appends_whole() && ctrl_z_at_end(f, f.size()) < 0) {
      const std::string text = lines_text(one);
      std::string why;
      const size_t written = f.write_some({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, &why);
      if (written == text.size()) {
        f.close();
        return;
      }
      // Asked before the close, while the handle still knows where this run's own bytes ended; the
      // file's size could already include another run's lines.
      const int64_t end = f.position();
      f.close();
      // Released first, because take_back_cut_append asks for the exclusive lock on the same file
      // and this shared one would stand in its way.
      beside.release();
      if (written > 0) take_back_cut_append(name, end, written);
      // The file is already closed here; fail uses only its name for the message.
      f.fail(dos_error::kDiskFull, "write", why.empty() ? "Disk full" : why);
    }
  }
  FileLock lock(name, std::string_view{});
  append_lines(name, one);
}

std::string read_line(std::string_view name, int32_t n) {
  if (n < 1 || !file_exists(name)) return {};
  DosFile f(name, DosFile::How::Read);
  auto reader = file_lines(f);
  std::string line;
  for (int32_t k = 1;; ++k) {
    line = reader.next_line();
    if (k == n) break;
    if (reader.at_end()) {
      line.clear();
      break;
    }
  }
  f.close();
  return line;
}

// A missing file has 0 lines, but an existing empty one counts as 1, since a line is taken before
// the end is asked for.
int32_t count_lines(std::string_view name) {
  if (!file_exists(name)) return 0;
  DosFile f(name, DosFile::How::Read);
  auto reader = file_lines(f);
  int32_t count = 0;
  do {
    reader.next_line();
    ++count;
  } while (!reader.at_end());
  f.close();
  return count;
}

// Unlike read_line and count_lines, this does not check for the file first, so a missing one ends
// the program.
std::vector<std::string> read_text_lines(std::string_view name) {
  DosFile f(name, DosFile::How::Read);
  std::vector<std::string> lines = all_lines(file_lines(f));
  f.close();
  return lines;
}

void read_lines_while(std::string_view name, const std::function<bool(const std::string&)>& take) {
  DosFile f(name, DosFile::How::Read);
  auto reader = file_lines(f);
  do {
    // The line for which `take` returns false has already been handed over; only the lines after
    // it are left unread.
    if (!take(reader.next_line())) break;
  } while (!reader.at_end());
  f.close();
}

std::vector<std::string> text_lines(std::string_view bytes) { return all_lines(byte_lines(bytes)); }

void text_lines_while(std::string_view bytes, const std::function<bool(const std::string&)>& take) {
  auto reader = byte_lines(bytes);
  do {
    if (!take(reader.next_line())) break;
  } while (!reader.at_end());
}

void write_text_lines(std::string_view name, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += cut_text(line) + "\r\n";
  DosFile f(name, DosFile::How::Create);
  f.write(text);
  f.close();
}

void create_empty_file(std::string_view name) { DosFile(name, DosFile::How::Create).close(); }

std::vector<uint8_t> read_raw_file(std::string_view name) {
  DosFile f(name, DosFile::How::Read);
  std::vector<uint8_t> bytes(static_cast<size_t>(f.size()));
  // Shrinks the result to what was really read, in case the file became shorter after its size was
  // taken. Ctrl-Z has no meaning here.
  bytes.resize(f.read(bytes));
  f.close();
  return bytes;
}

// Counts whole records only: 250 bytes with records of 100 give 2. A missing file or a record size
// of 0 gives 0.
int32_t record_count(std::string_view name, size_t record_size) {
  if (record_size == 0 || !file_exists(name)) return 0;
  DosFile f(name, DosFile::How::Read);
  int64_t records = f.size() / static_cast<int64_t>(record_size);
  f.close();
  return static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX));
}

// Reads the record at `index`, counted from 0: with 128-byte records, index 3 starts at byte 384.
// If the file ends early, the rest of `record` is filled with zeros and the result is false.
bool read_record(std::string_view name, int32_t index, std::span<uint8_t> record) {
  DosFile f(name, DosFile::How::Read);
  // Widened to 64 bits before multiplying, so a large index does not overflow.
  f.seek(int64_t{index} * static_cast<int64_t>(record.size()));
  size_t n = f.read(record);
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(n), record.end(), uint8_t{0});
  f.close();
  return n == record.size();
}

// Overwrites one record in place and leaves the others alone. The span's length is the record
// size, so it must be the same as the one used for reading.
void write_record(std::string_view name, int32_t index, std::span<const uint8_t> record) {
  DosFile f(name, DosFile::How::ReadWrite);
  f.seek(int64_t{index} * static_cast<int64_t>(record.size()));
  f.write(record);
  f.close();
}

}  // namespace zolt
