#include "install/safe_files.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "platform/dos_view.h"
#include "util/file_helpers.h"
#include "util/local_console.h"
#include "util/path_helpers.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

DosView& fs() { return *util_host().fs; }

struct Failure {
  int code;
  std::string operation;
  std::string reason;
};

std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Where the entry name of a DOS name starts.
size_t entry_start(std::string_view name) {
  size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

std::optional<Failure> write_whole(const std::string& name, std::string_view bytes) {
  DosResult<int> created = fs().create(name);
  if (!created.ok()) return Failure{created.code, "create", created.reason};
  DosResult<size_t> written = fs().write(created.value, as_bytes(bytes));
  DosStatus closed = fs().close(created.value);
  if (!written.ok()) return Failure{written.code, "write", written.reason};
  if (written.value < bytes.size())
    return Failure{dos_error::kDiskFull, "write", written.reason.empty() ? "Disk full" : written.reason};
  if (!closed.ok()) return Failure{closed.code, "write", closed.reason};
  return std::nullopt;
}

// Reads the file back: it must hold exactly `bytes`.
std::optional<Failure> check_whole(const std::string& name, std::string_view bytes) {
  DosResult<int> opened = fs().open(name, OpenMode::Read);
  if (!opened.ok()) return Failure{opened.code, "read back", opened.reason};
  std::vector<uint8_t> back(bytes.size() + 1);
  DosResult<size_t> read = fs().read(opened.value, back);
  fs().close(opened.value);
  if (!read.ok()) return Failure{read.code, "read back", read.reason};
  if (read.value != bytes.size() || !std::equal(bytes.begin(), bytes.end(), back.begin()))
    return Failure{dos_error::kGeneralFailure, "write", "what was read back differs from what was written"};
  return std::nullopt;
}

// The name to give the finished file: the target as the host spells it
// when it exists, so that replacing a file keeps its host name.
std::string final_name(std::string_view target) {
  std::string name(target);
  DosResult<std::vector<DosDirEntry>> found = fs().find(target, dos_attr::kAnyEntry);
  if (found.ok() && found.value.size() == 1) name = name.substr(0, entry_start(name)) + found.value[0].host_name;
  return name;
}

[[noreturn]] void give_up(std::string_view target, const Failure& f) {
  const std::string full = fs().full_path(target);
  local_stdout_line(full + " is as it was.");
  runtime_error_exit(f.code, f.operation, full, f.reason);
}

}  // namespace

std::string replacement_name(std::string_view target) {
  size_t start = entry_start(target);
  std::string_view entry = target.substr(start);
  size_t dot = entry.find_last_of('.');
  return std::string(target.substr(0, start)) + std::string(entry.substr(0, dot)) + ".$$$";
}

void replace_file(std::string_view target_name, std::string_view bytes) {
  const std::string target = cut_text(target_name, kMaxPath);
  const std::string temp = replacement_name(target);
  std::optional<Failure> failure = write_whole(temp, bytes);
  if (!failure) failure = check_whole(temp, bytes);
  std::string destination = target;
  if (!failure && file_exists(target)) {
    destination = final_name(target);
    DosStatus s = fs().set_attributes(target, 0);
    if (s.ok()) s = fs().remove_file(target);
    if (!s.ok()) failure = Failure{s.code, "replace", s.reason};
  }
  if (failure) {
    if (file_exists(temp)) fs().remove_file(temp);
    give_up(target, *failure);
  }
  DosStatus renamed = fs().rename(temp, destination);
  if (!renamed.ok()) {
    // The old file is gone already: the new one must stay where it is.
    local_stdout_line("The new " + fs().full_path(target) + " is " + fs().full_path(temp) + ".");
    runtime_error_exit(renamed.code, "rename " + fs().full_path(temp) + " to", fs().full_path(target), renamed.reason);
  }
}

bool copy_file_checked(std::string_view source_name, std::string_view destination_name) {
  const std::string source = cut_text(source_name, kMaxPath);
  const std::string destination = cut_text(destination_name, kMaxPath);
  if (!file_exists(source)) return false;
  local_stdout_line("Copying " + source + " to " + destination);
  if (fs().same_file(source, destination)) return true;
  std::vector<uint8_t> bytes = read_raw_file(source);
  replace_file(destination, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

}  // namespace zolt
