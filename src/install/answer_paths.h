// The directories that the sysop names for install and uninstall. On this
// system an answer may be a DOS path (C:\LORD, or one relative to the current
// directory) or a system path (/srv/bbs/lord, anything that begins with "/");
// either way the directory is kept and written in DOS form under the drive
// map, the form LORD and the batch loop read.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

class DosView;

struct AnsweredDirectory {
  std::string dir;      // DOS form with a trailing backslash; empty when unusable
  std::string problem;  // when unusable: the console line that says why
};

// `answer` as ask_directory gives it: upper-cased, with a trailing
// backslash. The answers come upper-cased, so a system path is matched
// against the drive map without regard to case; the DOS view then finds
// its entries the same way. The directory must exist; an answer holding a
// control byte (below 0x20, or 0x7F) is refused before anything is looked
// at. Names are looked up in `fs`.
AnsweredDirectory answered_directory(DosView& fs, std::string_view answer);

}  // namespace zolt
