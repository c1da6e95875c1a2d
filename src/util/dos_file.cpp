#include "util/dos_file.h"

#include "util/runtime_error.h"
#include "util/shared_utilities.h"

namespace zolt {

namespace {

DosView& fs() { return *util_host().fs; }

}  // namespace

DosFile::DosFile(std::string_view name, OpenMode mode) : name_(name) {
  DosResult<int> r = fs().open(name_, mode);
  if (!r.ok()) fail(r.code, "open", r.reason);
  handle_ = r.value;
}

DosFile::~DosFile() {
  if (handle_ >= 0) fs().close(handle_);
}

size_t DosFile::read(std::span<uint8_t> into) {
  DosResult<size_t> r = fs().read(handle_, into);
  if (!r.ok()) fail(r.code, "read", r.reason);
  return r.value;
}

void DosFile::write(std::span<const uint8_t> bytes) {
  DosResult<size_t> r = fs().write(handle_, bytes);
  if (!r.ok()) fail(r.code, "write", r.reason);
  if (r.value != bytes.size()) fail(dos_error::kDiskFull, "write", r.reason.empty() ? "Disk full" : r.reason);
}

void DosFile::seek(int64_t offset) {
  DosResult<int64_t> s = fs().seek(handle_, offset, SeekFrom::Start);
  if (!s.ok()) fail(s.code, "seek", s.reason);
}

void DosFile::close() {
  int h = handle_;
  handle_ = -1;
  DosStatus s = fs().close(h);
  if (!s.ok()) fail(s.code, "close", s.reason);
}

void DosFile::fail(int code, std::string_view operation, std::string_view reason) const {
  runtime_error_exit(code, operation, fs().full_path(name_), reason);
}

}  // namespace zolt
