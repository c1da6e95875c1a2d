#include "registry/list_count.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byte_hash.h"
#include "platform/dos/dos_view.h"
#include "util/dos_file.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"
#include "util/shared_utilities.h"

namespace zolt {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kBlock = 65536;

// Takes the text a block at a time. A line ends at LF, at CR, or at CR LF
// (the pair may be split between two blocks); a line begins at the start
// and after every line end that more text follows.
class ListCounter {
 public:
  // False once a Ctrl-Z has ended the text; the rest is not looked at.
  bool take(std::string_view block) {
    if (const void* z = std::memchr(block.data(), kCtrlZ, block.size())) {
      block = block.substr(0, static_cast<size_t>(static_cast<const char*>(z) - block.data()));
      ended_ = true;
    }
    size_t i = 0;
    if (after_cr_ && !block.empty()) {
      after_cr_ = false;
      if (block[0] == '\n') i = 1;
    }
    const char* data = block.data();
    const size_t n = block.size();
    while (i < n) {
      if (line_starts_) {
        line_starts_ = false;
        add_line(data[i]);
      }
      const char* lf = static_cast<const char*>(std::memchr(data + i, '\n', n - i));
      const size_t lf_at = lf ? static_cast<size_t>(lf - data) : n;
      const char* cr = static_cast<const char*>(std::memchr(data + i, '\r', lf_at - i));
      if (cr) {
        const auto cr_at = static_cast<size_t>(cr - data);
        line_starts_ = true;
        if (cr_at + 1 == n) {
          after_cr_ = true;  // a LF may open the next block
          i = n;
        } else {
          i = cr_at + 1 + (data[cr_at + 1] == '\n' ? 1 : 0);
        }
      } else if (lf) {
        line_starts_ = true;
        i = lf_at + 1;
      } else {
        i = n;
      }
    }
    return !ended_;
  }

  ListCount result() const {
    ListCount c = count_;
    if (c.lines == 0) c.lines = 1;  // no text at all: one empty line
    return c;
  }

 private:
  void add_line(char first) {
    if (count_.lines < std::numeric_limits<int32_t>::max()) ++count_.lines;
    const bool skipped = first == ';' || first == '\r' || first == '\n';
    if (!skipped && count_.entry_lines < std::numeric_limits<int32_t>::max()) ++count_.entry_lines;
  }

  ListCount count_;
  bool line_starts_ = true;
  bool after_cr_ = false;
  bool ended_ = false;
};

// "<lines> <entry lines> <the list's stamp> <check>": the check is a hash
// of what precedes it, so that a line cut short or changed is not taken.
constexpr std::string_view kKeptHead = "ZOLT-COUNT-1 ";

std::string stamp_text(const FileStamp& s) {
  return std::to_string(s.size) + " " + std::to_string(s.changed_ns) + " " + std::to_string(s.status_changed_ns) + " " +
         std::to_string(s.device) + " " + std::to_string(s.inode);
}

std::string kept_line(const ListCount& c, const FileStamp& s) {
  std::string body =
      std::string(kKeptHead) + std::to_string(c.lines) + " " + std::to_string(c.entry_lines) + " " + stamp_text(s);
  return body + " " + std::to_string(fnv1a_64(body)) + "\r\n";
}

// The count the kept file holds for a list of stamp `s`, if it holds one.
std::optional<ListCount> kept_count(std::string_view kept, const FileStamp& s) {
  if (!file_exists(kept)) return std::nullopt;
  std::vector<uint8_t> bytes = read_raw_file(kept);
  std::string text(bytes.begin(), bytes.end());
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0 || text.rfind(kKeptHead, 0) != 0)
    return std::nullopt;
  text.resize(text.size() - 2);
  const size_t last = text.rfind(' ');
  if (last == std::string::npos || text.substr(last + 1) != std::to_string(fnv1a_64(text.substr(0, last))))
    return std::nullopt;
  std::istringstream fields(text.substr(kKeptHead.size(), last - kKeptHead.size()));
  ListCount c;
  std::string rest;
  if (!(fields >> c.lines >> c.entry_lines) || !std::getline(fields, rest) || rest != " " + stamp_text(s))
    return std::nullopt;
  return c;
}

}  // namespace

ListCount count_list_file_kept(std::string_view name, std::string_view kept, int64_t settle_ms) {
  const DosResult<FileStamp> before = util_files().stamp(name);
  if (!before.ok()) return count_list_file(name);
  if (std::optional<ListCount> c = kept_count(kept, before.value)) return *c;
  const ListCount count = count_list_file(name);
  const DosResult<FileStamp> after = util_files().stamp(name);
  const bool settled = before.value.age_ms >= settle_ms;
  if (settled && after.ok() && after.value.same_file_as(before.value)) {
    try_replace_file(kept, kept_line(count, before.value));
  }
  return count;
}

ListCount count_list_text(std::string_view bytes) {
  ListCounter counter;
  counter.take(bytes);
  return counter.result();
}

ListCount count_list_file(std::string_view name) {
  DosFile f(name, DosFile::How::Read);
  ListCounter counter;
  std::array<uint8_t, kBlock> block{};
  for (;;) {
    const size_t n = f.read(block);
    if (n == 0 || !counter.take(std::string_view(reinterpret_cast<const char*>(block.data()), n))) break;
  }
  f.close();
  return counter.result();
}

}  // namespace zolt
