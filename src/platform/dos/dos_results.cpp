#include "platform/dos/dos_results.h"

#include <cerrno>
#include <cstring>

namespace zolt::dos_results {

std::string reason_of(int err) { return std::strerror(err); }

int dos_code_of(int err) {
  switch (err) {
    // Only these mean that the name reaches nothing: callers take the two
    // codes for an absence. A name too long or a loop of links is an error
    // of its own and keeps its reason.
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case ENOMEM:
      return dos_error::kInsufficientMemory;
    case EXDEV:
      return dos_error::kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kDiskFull;
    default:
      return dos_error::kGeneralFailure;
  }
}

}  // namespace zolt::dos_results
