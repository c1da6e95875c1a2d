// The working file names of a run: LORD's IGM list and the launch files in
// LORD's directory, the hub's list, batch loop and usage file in the
// program's directory, the bulletins in the bulletin directory. Built once
// when the door opens (and by install) from the bare names.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

struct WorkingFiles {
  std::string host_list;       // <host>3RDPARTY.DAT
  std::string host_list_temp;  // <host>3RDPARTY.TMP
  std::string launch_batch;    // <host>ZT<node>.BAT
  std::string semaphore;       // <host>ZT<node>.SEM
  std::string hub_list;        // <program>3RDPARTY.ZLT
  std::string hub_list_count;  // <program>3RDPARTY.CNT: its count, kept for the next start
  std::string batch_loop;      // <program>ZOLT.BAT
  std::string usage_file;      // <program>ZOLT.DAT
  std::string journal;         // <program>ZOLT.JNL: moves between the two IGM lists
  std::string bulletin_dir;    // with a trailing backslash (or empty)
  std::string usage_plain;     // <bulletins>ZOLTLOG1.ASC
  std::string usage_ansi;      // <bulletins>ZOLTLOG1.ANS
  std::string top_ten_plain;   // <bulletins>ZOLTLOG2.ASC
  std::string top_ten_ansi;    // <bulletins>ZOLTLOG2.ANS
};

// The run's names. Before build_working_names they are the bare names
// (relative, so in the current directory, which is the program's).
WorkingFiles& working_files();

// Builds every name: each directory gets a trailing backslash when it
// lacks one (an empty directory stays empty); names are cut to 79
// characters, the bulletins to 80.
void build_working_names(std::string_view host_dir, std::string_view program_dir, std::string_view bulletin_dir,
                         int node);

// Back to the bare names (tests).
void reset_working_files();

}  // namespace zolt
