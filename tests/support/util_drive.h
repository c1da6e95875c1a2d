// A TempDrive made the utilities' host, with an empty exit chain and empty
// directory caches before and after, for tests of the utilities and the
// layers above them.
#pragma once

#include "support/temp_drive.h"
#include "util/exit_chain.h"
#include "util/path_helpers.h"
#include "util/shared_utilities.h"

namespace zolt::testing {

class UtilDrive : public TempDrive {
 public:
  UtilDrive() {
    reset_exit_chain();
    reset_directory_caches();
    set_util_host(host);
  }
  ~UtilDrive() {
    reset_exit_chain();
    reset_directory_caches();
  }
};

}  // namespace zolt::testing
