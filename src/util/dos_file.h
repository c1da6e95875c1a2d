// One file of the DOS view held open for the length of an operation and
// closed on every way out (a fatal stop unwinds through its owner). Every
// failure ends the program through the run-time error exit, naming the
// operation, the file's full DOS name and the host's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_view.h"

namespace zolt {

class DosFile {
 public:
  DosFile(std::string_view name, OpenMode mode);
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Fills as much of `into` as the file holds from here on.
  size_t read(std::span<uint8_t> into);
  // Writes every byte; a full disk is a run-time error (code 39).
  void write(std::span<const uint8_t> bytes);
  void seek(int64_t offset);
  // Closes now, so a failing close is reported (the destructor cannot).
  void close();

  [[noreturn]] void fail(int code, std::string_view operation, std::string_view reason) const;

 private:
  std::string name_;
  int handle_ = -1;
};

}  // namespace zolt
