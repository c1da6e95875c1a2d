// The sysop's commands that hook the hub into LORD and take it out again:
// install (also the upgrade from an older release's files) and uninstall.
// Both run on the local console only and end the program with the exit
// code of how they ended (CommandEnd).
//
// No command loses the sysop's data on a failure: every file that replaces
// another is written completely and read back before the old one goes
// (see install/safe_files.h), and a file is deleted only once what
// replaces it is in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

class DosView;
struct System;

// How a sysop's command ended: the program's exit code. None of them
// collides with the door's codes a command could be mistaken for by a
// batch loop (0 back to LORD, 1 a launch, 2 a command line refused or a
// run-time error, which also ends a command whose file operation failed).
enum class CommandEnd : int {
  done = 0,  // the command did its work (or found it done already)
  // The command was not carried out: a question was left empty (the
  // sysop's way out), the keyboard input ended before an answer came, or a
  // stop signal ended it.
  not_done = 3,
  refused = 4,        // an answer was refused (named on the console): nothing changed
  nothing_there = 5,  // the files the command works on are not there: nothing changed
};

struct InstallOptions {
  bool multi_copy = false;  // MULTI given; set on a Y to the multiple-copy question
  bool upgrade = false;     // UPGRADE given
  // Builds the run's working file names from LORD's directory (now
  // drop_file_path) and the program's directory, as a door opening does.
  std::function<void()> build_file_names;
  CommandEnd end = CommandEnd::done;  // set by install
};

// "The hub's directory: " and the program's directory in DOS form and as
// a system path: the line a sysop's command shows before it writes
// anything.
std::string hub_directory_line();

// The two lines of the hub's entry in LORD's IGM list: the batch loop with
// the node placeholder and LORD's directory, then the title.
std::vector<std::string> hub_entry(std::string_view batch_loop, std::string_view host_dir);

// Install (state 21): asks for LORD's directory, moves LORD's IGM list
// into the hub's list unless the copy is a multiple one, registers the hub
// in LORD's list (or upgrades an older release's files), and writes the
// batch loop, its shell counterpart and the bulletins (with the default
// colours; empty ones while there is no usage file). An empty answer, or
// one that names no directory, changes nothing. The hub's own entry is
// recognised in any form (a line of it holds "ZOLT", any letter case): it
// never moves into the hub's list, and LORD's list keeps it as it is
// instead of a second one. A hub's list that holds anything is never
// replaced: it gains the entries of LORD's list that it lacks. Files and
// directories are reached through `system`. Returns 0; how it ended is in
// options.end.
uint16_t install(System& system, InstallOptions& options);

// The upgrade's part of install: carries the older release's usage counts
// over, puts `hub_command` (the first line of the hub's entry) in place of
// every line of LORD's list that runs ZOL-T.BAT, and deletes the older
// release's files.
void upgrade_from_older_release(DosView& fs, std::string_view hub_command);

// Uninstall (state 22): asks for the hub's and LORD's directories; when
// both lists exist, LORD's list gets every entry of both back (its own
// entries as they are, less the hub's own, then the entries of the hub's
// list that it lacks, in order) and the batch loop and its shell
// counterpart are deleted; when either list is missing, nothing changes and
// the console names the missing one. Returns 0; how it ended is put in
// `end` when given.
uint16_t uninstall(System& system, CommandEnd* end = nullptr);

}  // namespace zolt
