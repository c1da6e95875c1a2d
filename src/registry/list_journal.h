// The journal of the IGM lists' changes (ZOLT.JNL): a change that a run
// left cut short is finished, or dropped, before either list is looked at,
// and the log says what was found and done.
#pragma once

#include <string_view>

namespace zolt {

// finish_file_changes on `journal`, each of its report's lines written to
// the log (log_event). Call with the locks of both lists held.
void finish_list_changes(std::string_view journal);

}  // namespace zolt
