// The registry's process-wide records as a whole. The registry has no start-up
// of its own: the hub's states fill the records as the run goes.
#pragma once

namespace zolt {

// Every process-wide record of the registry as a new run finds them: the
// IGM list and its pages, the bare working file names, an empty current
// usage record and the usage editor on record 1.
void reset_registry_layer();

}  // namespace zolt
