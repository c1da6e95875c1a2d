// The sysop's full-screen editor of the usage file, on the local console
// only: one record at a time, renamed, recounted, added, deleted, the file
// compacted, the records stepped through with the arrow keys.
#pragma once

#include <cstdint>

namespace zolt {

// The number of the record on screen (1 at the start of a run).
int16_t& editor_record();

// The editor (state 20). Every change reaches the file before the next key
// is read, and only the fields the sysop changed are written, into the
// record as the file holds it at that moment: uses that nodes count while
// the editor is open are kept. Ends at once, showing nothing, when there
// is no usage file or it holds no IGM record. Returns 0.
uint16_t usage_editor();

}  // namespace zolt
