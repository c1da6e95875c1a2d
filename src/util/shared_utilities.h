// The shared utilities' run-wide state: the system passed in at start-up, and
// the start-up itself (directory change, exit handler) with its undo at exit.
#pragma once

#include <string_view>

#include "platform/system.h"

namespace zolt {

// Start-up of the shared utilities, run once after the local console's:
// installs the directory-and-mode exit handler, remembers the start
// directory and the program's directory, makes the program's directory
// current. Everything of the system the utilities use comes from `system`.
void init_shared_utilities(System& system);
// Every process-wide record of the utilities as a new run finds them, a
// fresh UtilLayer (util/util_layer.h): no system (until
// init_shared_utilities or set_util_system), an empty exit chain, the
// console services and no wake sources, empty directory caches, no
// run-time error logger and exit code 2 for a run-time error.
void reset_util_layer();

// The system given to init_shared_utilities (tests may set one directly).
// Reached only by util_files() and the services that work the local
// console and the clock (local_console, console_services, tick_timer) and
// the program's own directory (program_system_dir); every layer above gets
// its system passed or from the door layer (door_system()).
System& util_system();
// The DOS view the file and path helpers work on: the system's. Their names
// and arguments are the DOS program's (file_exists(name), copy_file(source,
// destination) ...), so they take no view of their own and use this one;
// a caller that needs a DOS view call no helper makes (the registry's
// stamps and same-file tests) uses it too, so that it sees the same files.
DosView& util_files();
void set_util_system(System& system);
bool util_system_set();

// Ends the run through the run-time error exit (code 5, "cannot <what>
// <dos_dir>: a system directory; <remedy>") when the DOS directory
// `dos_dir` is on a drive whose Linux directory belongs to the system
// (is_system_directory), where nothing of a hub is written; else returns.
void refuse_system_directory(std::string_view dos_dir, std::string_view what, std::string_view remedy);

}  // namespace zolt
