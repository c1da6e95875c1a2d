/*
 * Opens a DOS file in the constructor, passes each operation on to the DOS view by handle, and
 * ends the program through fail when a result is bad, so callers need no error checks of their
 * own. A full disk in write_some is the exception, since the short count goes back to the caller.
 */
#include "util/dos_file.h"

#include "platform/dos/dos_view.h"
#include "util/runtime_error.h"
#include "util/shared_utilities.h"

namespace zolt {

DosFile::DosFile(std::string_view name, How how) : name_(name) {
  DosView& fs = util_files();
  DosResult<int> r = how == How::Create ? fs.create(name_)
                                        : fs.open(name_, how == How::Read     ? OpenMode::Read
                                                         : how == How::Append ? OpenMode::Append
                                                                              : OpenMode::ReadWrite);
  if (!r.ok()) fail(r.code, how == How::Create ? "create" : "open", r.reason);
  handle_ = r.value;
}

DosFile::~DosFile() {
  if (handle_ >= 0) util_files().close(handle_);
}

size_t DosFile::read(std::span<uint8_t> buffer) {
  DosResult<size_t> r = util_files().read(handle_, buffer);
  if (!r.ok()) fail(r.code, "read", r.reason);
  return r.value;
}

size_t DosFile::write_some(std::span<const uint8_t> bytes, std::string* why) {
  DosResult<size_t> r = util_files().write(handle_, bytes);
  if (!r.ok()) fail(r.code, "write", r.reason);
  if (why) *why = r.reason;
  return r.value;
}

void DosFile::write(std::span<const uint8_t> bytes) {
  DosResult<size_t> r = util_files().write(handle_, bytes);
  if (!r.ok()) fail(r.code, "write", r.reason);
  // The view reports a short write as a success with a smaller count, so it needs this test of its
  // own.
  if (r.value < bytes.size()) fail(dos_error::kDiskFull, "write", r.reason.empty() ? "Disk full" : r.reason);
}

void DosFile::write(std::string_view text) {
  write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void DosFile::seek(int64_t offset) {
  DosResult<int64_t> r = util_files().seek(handle_, offset, SeekFrom::Start);
  if (!r.ok()) fail(r.code, "seek", r.reason);
}

int64_t DosFile::size() {
  DosResult<int64_t> r = util_files().size(handle_);
  if (!r.ok()) fail(r.code, "read", r.reason);
  return r.value;
}

int64_t DosFile::position() {
  // Moving by 0 bytes from the current position leaves it where it is and returns it.
  DosResult<int64_t> r = util_files().seek(handle_, 0, SeekFrom::Current);
  if (!r.ok()) fail(r.code, "seek", r.reason);
  return r.value;
}

bool DosFile::appends_whole() { return util_files().appends_whole(handle_); }

void DosFile::truncate() {
  DosStatus s = util_files().truncate(handle_);
  if (!s.ok()) fail(s.code, "write", s.reason);
}

void DosFile::close() {
  int h = handle_;
  // Cleared before the close is tried: if that fails, the destructor runs during the unwinding and
  // must not close the same handle again.
  handle_ = -1;
  DosStatus s = util_files().close(h);
  if (!s.ok()) fail(s.code, "close", s.reason);
}

void DosFile::fail(int code, std::string_view operation, std::string_view reason) const {
  runtime_error_exit(code, operation, util_files().full_path(name_), reason);
}

}  // namespace zolt
