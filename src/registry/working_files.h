// The working file names of a run: LORD's IGM list and the launch files in
// LORD's directory, the hub's list, batch loop and usage file in the
// program's directory, the bulletins in the bulletin directory. Built once
// when the door opens (and by install) from the bare names.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

// Each name starts bare (relative, so in the current directory, which is
// the program's).
struct WorkingFiles {
  std::string host_list = "3RDPARTY.DAT";       // <host>3RDPARTY.DAT
  std::string host_list_temp = "3RDPARTY.TMP";  // <host>3RDPARTY.TMP
  std::string launch_batch = "ZT1.BAT";         // <host>ZT<node>.BAT
  std::string semaphore = "ZT1.SEM";            // <host>ZT<node>.SEM
  std::string hub_list = "3RDPARTY.ZLT";        // <program>3RDPARTY.ZLT
  std::string hub_list_count = "3RDPARTY.CNT";  // <program>3RDPARTY.CNT: its count, kept for the next start
  std::string batch_loop = "ZOLT.BAT";          // <program>ZOLT.BAT
  std::string usage_file = "ZOLT.DAT";          // <program>ZOLT.DAT
  std::string journal = "ZOLT.JNL";             // <program>ZOLT.JNL: moves between the two IGM lists
  std::string bulletin_dir;                     // with a trailing backslash (or empty)
  std::string usage_plain = "ZOLTLOG1.ASC";     // <bulletins>ZOLTLOG1.ASC
  std::string usage_ansi = "ZOLTLOG1.ANS";      // <bulletins>ZOLTLOG1.ANS
  std::string top_ten_plain = "ZOLTLOG2.ASC";   // <bulletins>ZOLTLOG2.ASC
  std::string top_ten_ansi = "ZOLTLOG2.ANS";    // <bulletins>ZOLTLOG2.ANS
};

// The run's names (the registry's record). Before build_working_names they
// are the bare names.
WorkingFiles& working_files();

// Builds every name: each directory gets a trailing backslash when it
// lacks one (an empty directory stays empty); names are cut to 79
// characters, the bulletins to 80.
void build_working_names(std::string_view host_dir, std::string_view program_dir, std::string_view bulletin_dir,
                         int node);

// Back to the bare names (tests).
void reset_working_files();

}  // namespace zolt
