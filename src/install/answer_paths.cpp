#include "install/answer_paths.h"

#include <optional>

#include "platform/dos/dos_view.h"
#include "util/path_helpers.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

// The DOS name of an upper-cased absolute system path: the drive whose system
// directory, compared without case, is the longest leading part of it.
std::optional<std::string> dos_name_of_system_path(DosView& fs, std::string_view path) {
  std::optional<std::string> best;
  size_t best_length = 0;
  for (const auto& [letter, base] : fs.drives()) {
    const std::string upper_base = upper_text(base);
    size_t length = 0;
    if (upper_base == "/") {
      length = 1;
    } else if (path.substr(0, upper_base.size()) == upper_base &&
               (path.size() == upper_base.size() || path[upper_base.size()] == '/')) {
      length = upper_base.size();
    } else {
      continue;
    }
    if (best && length <= best_length) continue;
    // The drive's own spelling of its directory, then the rest as typed.
    std::string candidate = (length == 1 ? std::string("/") : base) + std::string(path.substr(length));
    if (std::optional<std::string> dos = fs.dos_name(candidate)) {
      best = dos;
      best_length = length;
    }
  }
  return best;
}

bool is_directory(DosView& fs, const std::string& dos) {
  // A drive's root is there when the drive is.
  if (dos.size() <= 3) return fs.system_path(dos).has_value();
  DosResult<uint8_t> a = fs.get_attributes(without_backslash(dos));
  return a.ok() && (a.value & dos_attr::kDirectory) != 0;
}

}  // namespace

AnsweredDirectory answered_directory(DosView& fs, std::string_view answer) {
  AnsweredDirectory result;
  // An extended key's scan code typed into the field is no part of a path.
  for (char c : answer) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      result.problem = "A directory name holds no control characters: the answer is refused.";
      return result;
    }
  }
  std::optional<std::string> dos;
  std::string_view shown = answer;
  if (!answer.empty() && answer.front() == '/') {
    while (shown.size() > 1 && (shown.back() == '\\' || shown.back() == '/')) shown.remove_suffix(1);
    dos = dos_name_of_system_path(fs, shown);
  } else {
    dos = fs.full_path(answer);
    if (!fs.system_path(*dos)) dos.reset();
  }
  if (!dos) {
    result.problem = std::string(shown) + " is on no drive of ZOLT_DRIVES.";
    return result;
  }
  std::string dir = cut_text(with_backslash(*dos), 80);
  if (!is_directory(fs, dir)) {
    result.problem = dir + " is not a directory.";
    return result;
  }
  result.dir = dir;
  return result;
}

}  // namespace zolt
