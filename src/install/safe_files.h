// Copying the sysop's files so that none is lost on the way: the copy is a
// whole-file replacement (replace_file), so a failure leaves the
// destination as it was.
#pragma once

#include <string_view>

#include "util/file_replace.h"

namespace zolt {

class DosView;

// copy_file for one file whose destination must be complete before anything
// else happens: writes copy_file's "Copying <source> to <destination>" line,
// then replaces the destination with the source's bytes. A missing source
// copies nothing, writes nothing and gives false. `fs` tells whether the two
// names are one file (then nothing is copied).
bool copy_file_checked(DosView& fs, std::string_view source, std::string_view destination);

}  // namespace zolt
