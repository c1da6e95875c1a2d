// Why LORD's drop file is not where the door looks for it, for the sysop:
// LORD's directory missing (or on no drive of ZOLT_DRIVES), or the file
// missing from it, each named with its DOS name and its Linux path.
#pragma once

#include "platform/dos/dos_view.h"

namespace zolt {

// Tells the sysop (door/sysop_notice.h) why INFO.<node> is not in the drop
// file's directory, when it is not; does nothing when it is there.
void explain_missing_drop_file(DosView& fs);

}  // namespace zolt
