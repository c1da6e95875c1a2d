// The platform layer's reset.
#pragma once

namespace zolt {

// Every process-wide record of the platform layer as a new run finds them:
// the standard-error switch and its held lines, the notes of a stop and of
// a hang-up signal, the system log's sink. The signal handlers stay
// installed.
void reset_platform_layer();

}  // namespace zolt
