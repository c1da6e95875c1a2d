// Replacing the sysop's files so that none is lost on the way: the new
// contents go into a temporary file next to the target, are read back and
// compared, and only then take the target's place. A failure (full disk,
// write error, a directory that cannot be written) leaves the target as it
// was, removes the temporary, says so on the local console and ends the
// program through the run-time error exit.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

// The temporary that stands in for `target` while it is replaced: the same
// directory and name with the extension ".$$$".
std::string replacement_name(std::string_view target);

// Makes `target` (a DOS name) hold exactly `bytes`, replacing a read-only
// target as copy_one_file does.
void replace_file(std::string_view target, std::string_view bytes);

// copy_file for one file whose destination must be complete before anything
// else happens: writes copy_file's "Copying <source> to <destination>" line,
// then replaces the destination with the source's bytes. A missing source
// copies nothing, writes nothing and gives false.
bool copy_file_checked(std::string_view source, std::string_view destination);

}  // namespace zolt
