// The batch loop's counterpart for a Linux BBS: a POSIX shell script that
// runs the hub for a node and, while the hub hands over to an IGM, runs the
// IGM and starts the hub again.
//
//   zolt.sh <node> [<LORD's directory in DOS form>]
//
// Like ZOLT.BAT it changes to the hub's directory and runs the hub
// ("/N<node> /P<LORD's directory>"), then changes to LORD's directory. On
// exit code 0 it ends; on 1 or more it takes the first line of the node's
// launch batch ZT<node>.BAT (the IGM's command line), removes the batch,
// runs the line through $ZOLT_RUN_IGM (default "sh -c"; the line is its one
// last argument and the script itself never evaluates it), creates
// ZT<node>.SEM (what the batch's DOS ECHO line would have done) and loops.
// Exit code 1 or more without a launch batch ends the loop with that code,
// so a hub that keeps failing is not restarted for ever. The node must be
// a decimal number.
//
// The hub and each IGM run in the background while the loop waits, so that
// a SIGHUP, SIGINT or SIGTERM sent to the loop (a BBS's door module signals
// only the process it started) reaches it at once: the loop passes it on to
// the hub, or to the IGM's process group (the IGM runs in a session of its
// own), waits for that program, starts nothing more and ends with 128 +
// the signal's number.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

class DosView;

struct ShellLoop {
  std::string hub_dir;   // system directory the hub runs in
  std::string lord_dir;  // LORD's system directory: launch batch and semaphore
  std::string lord_dos;  // LORD's directory in DOS form: the hub's /P value
  std::string program;   // system path of the hub's executable
  std::string drives;    // ZOLT_DRIVES for the hub's runs
  std::string home;      // ZOLT_HOME for the hub's runs; empty: none
};

// The script's text (LF lines). Depends on nothing but the standard
// library, so any set-up tool can write it.
std::string shell_loop_text(const ShellLoop& loop);

// Writes the script under the DOS name `dos_name` (replacing an earlier one
// only once the new one is complete) and makes it executable (mode 0755);
// false when the mode could not be set (by `fs`).
bool write_shell_loop(DosView& fs, const ShellLoop& loop, std::string_view dos_name);

}  // namespace zolt
