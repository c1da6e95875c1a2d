// One file of the DOS view held open for the length of an operation and
// closed on every way out (a fatal stop or a run-time error unwinds through
// its owner). Every failure ends the program through the run-time error
// exit, naming the operation, the file's full DOS name and the system's
// reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zolt {

class DosFile {
 public:
  // Append: read and write, each write at the file's end as it is then
  // (OpenMode::Append).
  enum class How { Read, ReadWrite, Create, Append };

  DosFile(std::string_view name, How how);
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Fills as much of `buffer` as the file holds from here on.
  size_t read(std::span<uint8_t> buffer);
  // May write fewer bytes than asked when the disk is full; `why` (when
  // given) then tells why.
  size_t write_some(std::span<const uint8_t> bytes, std::string* why = nullptr);
  // Writes every byte; a full disk is a run-time error (code 39).
  void write(std::span<const uint8_t> bytes);
  void write(std::string_view text);
  void seek(int64_t offset);
  int64_t size();
  // The position after the last read or write (through an Append handle,
  // the end of the bytes the last write put at the file's end).
  int64_t position();
  // DosView::appends_whole for this file.
  bool appends_whole();
  // Cuts the file at the current position.
  void truncate();
  // Closes now, so a failing close is reported (the destructor cannot).
  void close();

  [[noreturn]] void fail(int code, std::string_view operation, std::string_view reason) const;

 private:
  std::string name_;
  int handle_ = -1;
};

}  // namespace zolt
