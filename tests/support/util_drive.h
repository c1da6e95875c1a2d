// A TempDrive made the utilities' system, with the utilities' records as a new
// run finds them before and after, for tests of the utilities and the layers
// above them.
#pragma once

#include "support/temp_drive.h"
#include "util/shared_utilities.h"

namespace zolt::testing {

class UtilDrive : public TempDrive {
 public:
  UtilDrive() {
    reset_util_layer();
    set_util_system(system);
  }
  ~UtilDrive() { reset_util_layer(); }
};

}  // namespace zolt::testing
