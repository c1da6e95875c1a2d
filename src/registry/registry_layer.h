// The registry's process-wide records as a whole. The registry has no start-up
// of its own: the hub's states fill the records as the run goes.
#pragma once

#include <cstdint>

#include "registry/igm_list.h"
#include "registry/working_files.h"

namespace zolt {

struct RegistryLayer {
  IgmList list;        // igm_list()
  WorkingFiles files;  // working_files()
  // The record the usage editor shows (editor_record()).
  int16_t editor_record = 1;
};

RegistryLayer& registry_layer();

// Every process-wide record of the registry as a new run finds them, a
// fresh RegistryLayer: the IGM list and its pages, the bare working file
// names and the usage editor on record 1.
void reset_registry_layer();

}  // namespace zolt
