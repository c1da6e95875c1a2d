// DOS error codes, file attributes and the outcome of a file operation, as
// the DOS view reports them.
#pragma once

#include <cstdint>
#include <string>

namespace zolt {

namespace dos_error {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kRemoveCurrentDir = 16;
inline constexpr int kNotSameDevice = 17;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kSeekError = 25;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kLockViolation = 33;
inline constexpr int kDiskFull = 39;
inline constexpr int kFileExists = 80;
}  // namespace dos_error

namespace dos_attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
// Search mask for "every entry": files of any attribute and directories.
inline constexpr uint8_t kAnyEntry = kReadOnly | kHidden | kSystem | kDirectory | kArchive;
}  // namespace dos_attr

// The outcome of an operation: a DOS error code (0 = success) and, on a
// failure, the system's reason for messages (strerror text).
struct DosStatus {
  int code = 0;
  std::string reason;
  bool ok() const { return code == 0; }
};

template <typename T>
struct DosResult {
  T value{};
  int code = 0;
  std::string reason;
  bool ok() const { return code == 0; }
};

}  // namespace zolt
