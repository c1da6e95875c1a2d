// The DOS view's results: errno values as DOS codes with the system's
// reason, and the builders of DosStatus and DosResult the view's files
// share (dos_view*.cpp, dos_paths.cpp).
#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include "platform/dos/dos_codes.h"

namespace zolt::dos_results {

std::string reason_of(int err);
// The DOS error code closest to a system errno value. Only ENOENT and
// ENOTDIR give the codes of an absence (file or path not found); every
// other value keeps a code of its own cause, and the reason its words.
int dos_code_of(int err);

inline DosStatus failure(int code, std::string reason) { return DosStatus{code, std::move(reason)}; }
inline DosStatus system_failure(int err) { return failure(dos_code_of(err), reason_of(err)); }
// A look at a name that failed with `err`: `absent_code` (file or path not
// found) when the name reaches nothing, else the failure's own cause.
inline DosStatus lookup_failure(int err, int absent_code) {
  return err == ENOENT || err == ENOTDIR ? failure(absent_code, reason_of(err)) : system_failure(err);
}

template <typename T>
DosResult<T> fail_with(const DosStatus& s) {
  DosResult<T> r;
  r.code = s.code;
  r.reason = s.reason;
  return r;
}

template <typename T>
DosResult<T> success(T value) {
  DosResult<T> r;
  r.value = std::move(value);
  return r;
}

inline const DosStatus kBadPath{dos_error::kPathNotFound, "Path not found"};
inline const DosStatus kBadHandle{dos_error::kInvalidHandle, "Invalid handle"};

}  // namespace zolt::dos_results
