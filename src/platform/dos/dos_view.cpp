#include "platform/dos/dos_view.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/dos/dos_paths.h"
#include "platform/dos/dos_results.h"
#include "platform/dos/system_files.h"

namespace zolt {

using namespace dos_results;
using namespace system_files;

DosView::DosView(const DriveMap& drives) : paths_(std::make_unique<DosPaths>(drives)) {}

bool DosView::enter_system_dir(std::string_view dir) { return paths_->enter_system_dir(dir); }
const DriveMap& DosView::drives() const { return paths_->drives(); }
bool DosView::has_drive(char letter) const { return paths_->has_drive(letter); }
std::string DosView::full_path(std::string_view dos) const { return paths_->full_path(dos); }
std::optional<std::string> DosView::system_path(std::string_view dos) const { return paths_->system_path(dos); }
std::optional<std::string> DosView::dos_name(std::string_view system_path) const {
  return paths_->dos_name(system_path);
}
char DosView::current_drive() const { return paths_->current_drive(); }
DosStatus DosView::set_drive(char letter) { return paths_->set_drive(letter); }
DosStatus DosView::change_dir(std::string_view dos) { return paths_->change_dir(dos); }
std::string DosView::current_dir(char drive) const { return paths_->current_dir(drive); }
int64_t DosView::directory_reads() const { return paths_->directory_reads(); }
void DosView::set_listing_settle_ms(int64_t ms) { paths_->set_listing_settle_ms(ms); }

bool DosView::keep_directory_record(std::string_view dir, std::string_view record) {
  // The record is this program's own file, made under its name as written.
  DosStatus refused;
  auto d = paths_->locate(paths_->parse(dir));
  auto r = paths_->locate_new_file(record, refused);
  if (!d || !r || !is_directory(d->path) || parent_of(r->path) == d->path) return false;
  paths_->keep_record(d->path, r->path);
  return true;
}

bool DosView::use_directory_record(std::string_view record) {
  DosStatus refused;
  auto r = paths_->locate_new_file(record, refused);
  if (!r) return false;
  paths_->use_record(r->path);
  return true;
}

DosView::~DosView() {
  for (OpenFile& f : files_)
    if (f.fd >= 0) ::close(f.fd);
  for (auto& [handle, fds] : locks_)
    for (int fd : fds) ::close(fd);
}

void DosView::ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

std::string DosView::system_working_dir() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string{} : p.string();
}

DosResult<uint8_t> DosView::get_attributes(std::string_view dos) const {
  auto loc = paths_->locate(paths_->parse(dos));
  if (!loc) return fail_with<uint8_t>(kBadPath);
  struct stat st {};
  if (DosStatus missing = paths_->stat_fresh(*loc, st); !missing.ok()) return fail_with<uint8_t>(missing);
  return success<uint8_t>(attributes_of(st, loc->parts.empty() ? std::string_view{} : loc->parts.back()));
}

DosStatus DosView::set_attributes(std::string_view dos, uint8_t attributes) {
  if (attributes & (dos_attr::kDirectory | dos_attr::kVolumeLabel))
    return failure(dos_error::kAccessDenied, reason_of(EACCES));
  auto loc = paths_->locate(paths_->parse(dos));
  if (!loc) return kBadPath;
  struct stat st {};
  if (DosStatus missing = paths_->stat_fresh(*loc, st); !missing.ok()) return missing;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & dos_attr::kReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  if (wanted != mode && ::chmod(loc->path.c_str(), wanted) != 0) return system_failure(errno);
  return {};
}

DosStatus DosView::make_executable(std::string_view dos) {
  DosStatus refused;
  auto loc = paths_->locate_file(dos, refused);
  if (!loc) return refused;
  if (!paths_->probe_fresh(*loc, [](const std::string& h) { return ::chmod(h.c_str(), 0755) == 0; }))
    return system_failure(errno);
  return {};
}

bool DosView::same_file(std::string_view a, std::string_view b) const {
  auto la = paths_->locate(paths_->parse(a));
  auto lb = paths_->locate(paths_->parse(b));
  struct stat sa {
  }, sb{};
  if (!la || !lb || !paths_->probe_fresh(*la, stat_into(sa)) || !paths_->probe_fresh(*lb, stat_into(sb))) return false;
  return same_inode(sa, sb);
}

int DosView::fault_here() {
  ++changes_;
  if (plan_.at == 0 || changes_ != plan_.at) return 0;
  if (plan_.kill) {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
  }
  return plan_.error != 0 ? plan_.error : EIO;
}

}  // namespace zolt
