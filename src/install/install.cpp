#include "install/install.h"

#include <optional>
#include <set>

#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "install/answer_paths.h"
#include "install/batch_loop.h"
#include "install/safe_files.h"
#include "install/shell_loop.h"
#include "platform/dos/dos_view.h"
#include "platform/system.h"
#include "registry/bulletins.h"
#include "registry/igm_entries.h"
#include "registry/igm_list.h"
#include "registry/list_journal.h"
#include "registry/working_files.h"
#include "util/file_helpers.h"
#include "util/file_journal.h"
#include "util/file_lock.h"
#include "util/local_console.h"
#include "util/path_helpers.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr const char* kShellLoopName = "zolt.sh";

std::string file_text(const std::string& name) {
  std::vector<uint8_t> bytes = read_raw_file(name);
  return std::string(bytes.begin(), bytes.end());
}

std::string as_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += cut_text(line) + "\r\n";
  return text;
}

// The lines of an IGM list, read as a text file is read line by line to
// its end: a file with nothing before its end (or its Ctrl-Z) has none.
std::vector<std::string> list_lines(const std::string& name) {
  std::vector<uint8_t> bytes = read_raw_file(name);
  if (bytes.empty() || bytes.front() == kCtrlZ) return {};
  return read_text_lines(name);
}

// LORD's list moves into the hub's list and keeps only the hub's entry:
// the hub's own entry as LORD's list holds it (in whatever form the sysop
// gave it), else `entry`. A hub's list that holds anything already is
// never replaced: it gains the entries of LORD's list that it lacks. The
// two lists change as one, recorded in the journal first
// (change_files_together), so a kill leaves either nothing done or a
// change that the next start of any node finishes.
void take_over_lord_list(const WorkingFiles& w, const std::vector<std::string>& entry) {
  const std::string lord_text = file_text(w.host_list);
  const std::vector<std::string> lord = list_lines(w.host_list);
  const std::vector<std::string> own = lines_of_the_hub(lord);
  const std::vector<std::string> others = lines_without_the_hub(lord);
  const std::string lord_after = as_text(own.empty() ? entry : own);
  std::optional<std::string> hub_text;
  if (file_exists(w.hub_list)) hub_text = file_text(w.hub_list);
  const std::vector<std::string> hub = hub_text ? list_lines(w.hub_list) : std::vector<std::string>{};
  std::string hub_after;
  std::vector<std::string> adding;
  if (hub.empty()) {
    hub_after = own.empty() ? lord_text : as_text(others);
  } else {
    std::set<IgmEntryKey> keys = igm_entry_keys(hub);
    adding = lines_of_missing_entries(keys, others);
    hub_after = adding.empty() ? *hub_text : list_text_with_lines(*hub_text, adding);
  }
  if (hub_after == hub_text && lord_after == lord_text) {
    local_stdout_line(w.host_list + " lists this ZOLT already; both IGM lists stay as they are.");
    return;
  }
  if (hub.empty()) {
    // Twice: the console shows two such lines for every copy of a list, the
    // command's own and the one copy_file writes for each file it copies.
    // The lists are merged here rather than copied, so both come from here.
    local_stdout_line("Copying " + w.host_list + " to " + w.hub_list);
    local_stdout_line("Copying " + w.host_list + " to " + w.hub_list);
  } else {
    local_stdout_line(w.hub_list + " is kept; entries of " + w.host_list +
                      " it lacked: " + std::to_string(igm_entries(adding).size()) + ".");
  }
  std::vector<FileChange> changes;
  if (hub_after != hub_text) changes.push_back(FileChange{w.hub_list, hub_after, hub_text});
  if (lord_after != lord_text) changes.push_back(FileChange{w.host_list, lord_after, lord_text});
  change_files_together(w.journal, changes);
}

// With a multiple copy LORD's list keeps its entries and gains the hub's
// entry at its end, unless it holds the hub's entry in any form already.
void add_hub_entry(const WorkingFiles& w, const std::vector<std::string>& entry) {
  const bool listed = file_exists(w.host_list) && !lines_of_the_hub(list_lines(w.host_list)).empty();
  if (listed) {
    local_stdout_line(w.host_list + " lists this ZOLT already; both IGM lists stay as they are.");
    return;
  }
  const std::string old = file_exists(w.host_list) ? file_text(w.host_list) : std::string();
  replace_file(w.host_list, list_text_with_lines(old, entry));
}

// The system directory a DOS directory (with its trailing backslash) stands for.
std::string system_dir_of(DosView& fs, const std::string& dos_dir) {
  std::string dir = dos_dir.size() <= 3 ? dos_dir : without_backslash(dos_dir);
  return fs.system_path(dir).value_or(dir);
}

std::string drive_map_text(const DosView::DriveMap& drives) {
  std::string text;
  for (const auto& [letter, dir] : drives) {
    if (!text.empty()) text += ';';
    text += std::string(1, letter) + "=" + dir;
  }
  return text;
}

// The shell counterpart of the batch loop, next to it in the program's
// directory, and how to point a Linux BBS at it.
void write_linux_loop(System& system, const std::string& host_dir, const std::string& hub_dir) {
  ShellLoop loop;
  loop.hub_dir = system_dir_of(*system.fs, hub_dir);
  loop.lord_dir = system_dir_of(*system.fs, host_dir);
  loop.lord_dos = host_dir;
  loop.program = system.process.executable;
  loop.drives = drive_map_text(system.fs->drives());
  // The hub's runs find their directory by ZOLT_HOME, however this run
  // found it (an installed executable is not beside its files).
  loop.home = program_system_dir();
  const std::string name = cut_text(with_backslash(program_dir()) + kShellLoopName, kMaxPath);
  local_stdout_line("Creating " + std::string(kShellLoopName) + " file!");
  const bool executable = write_shell_loop(*system.fs, loop, name);
  const std::string script = system.fs->system_path(name).value_or(name);
  if (!executable) local_stdout_line("It could not be made executable: run it with sh " + script + ".");
  local_stdout_line("On a Linux BBS it does what ZOLT.BAT does. Have LORD's entry for ZOLT,");
  local_stdout_line("or the BBS, run:  " + script + " <node>");
  local_stdout_line("ZOLT_COM<n> names the caller's line (stdio, fd:N, tcp:HOST:PORT, a device),");
  local_stdout_line("n being the COM port on line 9 of LORD's INFO.<node>;");
  local_stdout_line("ZOLT_RUN_IGM is what runs an IGM's command line (default: sh -c).");
}

// A directory answer in DOS form, or nothing (said on the console) when it
// names no directory.
std::optional<std::string> directory_from(DosView& fs, const std::string& answer) {
  AnsweredDirectory dir = answered_directory(fs, answer);
  if (dir.dir.empty()) {
    local_stdout_line(dir.problem);
    return std::nullopt;
  }
  return dir.dir;
}

// A command's end: `how` recorded in `end`, and the state that ends the
// run.
uint16_t ended(CommandEnd& end, CommandEnd how) {
  end = how;
  return 0;
}

}  // namespace

std::string hub_directory_line() {
  return "The hub's directory: " + with_backslash(program_dir()) + " (" + program_system_dir() + ")";
}

std::vector<std::string> hub_entry(std::string_view batch_loop, std::string_view host_dir) {
  std::string loop(batch_loop);
  // A hub at a drive's root has the bare drive as its directory ("D:");
  // LORD's entry names the loop from the root, not relative to whatever
  // directory is current on that drive.
  if (loop.size() >= 2 && loop[1] == ':' && (loop.size() == 2 || (loop[2] != '\\' && loop[2] != '/')))
    loop.insert(2, 1, '\\');
  return {cut_text(loop + " * " + std::string(host_dir)),
          cut_text("`1" + program_name() + "`2 pathways to many other exciting places.")};
}

uint16_t install(System& system, InstallOptions& options) {
  set_active(false);
  // The loop changes to the directory that holds the program and its
  // files (where LORD's entry finds ZOLT.BAT), whichever directory the
  // sysop started the install from.
  const std::string hub_dir = with_backslash(program_dir());
  std::string lord_answer;
  // The hub's directory stays on the screen above the question.
  clear_screen();
  door_write_line(hub_directory_line());
  const std::string answer = ask_directory("LORD", false, lord_answer);
  if (answer.empty()) return ended(options.end, CommandEnd::not_done);
  const std::optional<std::string> dir = directory_from(*system.fs, answer);
  if (!dir) return ended(options.end, CommandEnd::refused);
  // LORD's list keeps 80 characters of a line: a longer hub entry would be
  // cut on the first player's visit and run nothing.
  const std::vector<std::string> entry = hub_entry(cut_text(hub_dir + "ZOLT.BAT", kMaxPath), *dir);
  if (entry[0].size() > kIgmTextLimit) {
    local_stdout_line("The entry for LORD's list, " + entry[0] + ", is " + std::to_string(entry[0].size()) +
                      " characters long; LORD keeps " + std::to_string(kIgmTextLimit) +
                      ". Install ZOLT or LORD in a directory with a shorter path. Nothing was changed.");
    return ended(options.end, CommandEnd::refused);
  }
  set_drop_file_path(*dir);
  const std::string host_dir = door_state().drop_file_path;
  if (options.build_file_names) options.build_file_names();
  const WorkingFiles& w = working_files();

  clear_screen();
  const char key = choose_key('N', "YN", ctl("^PC0FIs this installation a multiple copy in the 3RDPARTY.DAT?  "));
  local_stdout_line(std::string(1, key));
  if (key == 'Y') options.multi_copy = true;

  {
    // The lists are looked at and changed under their locks, in the order
    // every node takes them; a move a node left half done is finished first.
    FileLock host_lock(w.host_list, FileLock::IfPresent);
    FileLock hub_lock(w.hub_list, FileLock::IfPresent);
    finish_list_changes(w.journal);
    if (options.upgrade)
      upgrade_from_older_release(*system.fs, entry[0]);
    else if (!options.multi_copy && file_exists(w.host_list))
      take_over_lord_list(w, entry);
    else
      add_hub_entry(w, entry);
  }

  write_batch_loop(host_dir, hub_dir);
  write_linux_loop(system, host_dir, hub_dir);
  // The information menu of a board before its first launch shows empty
  // bulletins rather than missing files.
  write_bulletins();
  return ended(options.end, CommandEnd::done);
}

void upgrade_from_older_release(DosView& fs, std::string_view hub_command) {
  const WorkingFiles& w = working_files();
  local_stdout_line("Copying LOGGER.DAT to ZOLT.DAT");
  {
    // Nodes counting uses wait while the older counts take the file's place.
    FileLock usage_lock("ZOLT.DAT", FileLock::IfPresent);
    copy_file_checked(fs, "LOGGER.DAT", "ZOLT.DAT");
  }

  local_stdout_line("Copying " + w.host_list + " to " + w.host_list_temp);
  // Without LORD's list there is nothing to upgrade: reading it fails and
  // says which file is missing. Every step replaces a whole file, so an
  // upgrade cut short is simply run again.
  const std::string source = copy_file_checked(fs, w.host_list, w.host_list_temp) ? w.host_list_temp : w.host_list;
  std::vector<std::string> lines = list_lines(source);
  for (std::string& line : lines)
    if (line.find("ZOL-T.BAT") != std::string::npos) line = std::string(hub_command);
  replace_file(w.host_list, as_text(lines));

  for (const std::string& name : {w.host_list_temp, std::string("LOGGER.DAT"), std::string("LOG1.ZLT"),
                                  std::string("LOG2.ZLT"), std::string("ZOL-T.BAT"), std::string("ZOL-T.EXE")})
    delete_file(name);
}

uint16_t uninstall(System& system, CommandEnd* end) {
  CommandEnd unused = CommandEnd::done;
  CommandEnd& how = end ? *end : unused;
  set_active(false);
  // Each question starts empty, as its "Leave blank" promises: the second
  // is not offered the first one's answer.
  std::string hub_typed, lord_typed;
  clear_screen();
  door_write_line(hub_directory_line());
  const std::string hub_answer = ask_directory(program_name(), false, hub_typed);
  if (hub_answer.empty()) return ended(how, CommandEnd::not_done);
  const std::string host_answer = ask_directory("LORD", false, lord_typed);
  if (host_answer.empty()) return ended(how, CommandEnd::not_done);
  const std::optional<std::string> hub_dir = directory_from(*system.fs, hub_answer);
  if (!hub_dir) return ended(how, CommandEnd::refused);
  const std::optional<std::string> host_dir = directory_from(*system.fs, host_answer);
  if (!host_dir) return ended(how, CommandEnd::refused);

  const std::string hub_list = cut_text(*hub_dir + "3RDPARTY.ZLT", kMaxPath);
  const std::string host_list = cut_text(*host_dir + "3RDPARTY.DAT", kMaxPath);
  const std::string batch_loop = cut_text(*hub_dir + "ZOLT.BAT", kMaxPath);
  const std::string shell_loop = cut_text(*hub_dir + kShellLoopName, kMaxPath);
  const std::string journal = cut_text(*hub_dir + "ZOLT.JNL", kMaxPath);
  FileLock host_lock(host_list, FileLock::IfPresent);
  FileLock hub_lock(hub_list, FileLock::IfPresent);
  if (!host_lock.held() || !hub_lock.held()) {
    local_stdout_line((host_lock.held() ? hub_list : host_list) + " is not there: nothing was changed.");
    return ended(how, CommandEnd::nothing_there);
  }
  finish_list_changes(journal);
  // Twice, as install shows its copy of the lists: the command's line and
  // the copy's own.
  local_stdout_line("Copying " + hub_list + " to " + host_list);
  local_stdout_line("Copying " + hub_list + " to " + host_list);
  // LORD gets back every entry of both lists: its own entries as they are
  // now (an IGM's installer may have added one since, a /H visit keeps
  // some there), less the hub's own, then the hub list's entries it lacks,
  // in order. The loops go in the same change, recorded in the journal
  // first: a kill never leaves LORD without a list nor the loops without a
  // list to run.
  const std::vector<std::string> lord = lines_without_the_hub(list_lines(host_list));
  std::set<IgmEntryKey> keys = igm_entry_keys(lord);
  const std::vector<std::string> back = lines_of_missing_entries(keys, lines_without_the_hub(list_lines(hub_list)));
  std::vector<std::string> union_lines = lord;
  union_lines.insert(union_lines.end(), back.begin(), back.end());
  std::vector<FileChange> changes{FileChange{host_list, as_text(union_lines)}};
  for (const std::string& loop : {batch_loop, shell_loop})
    if (file_exists(loop)) changes.push_back(FileChange{loop, std::nullopt});
  change_files_together(journal, changes);
  return ended(how, CommandEnd::done);
}

}  // namespace zolt
