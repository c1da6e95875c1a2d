/*
 * Builds the DOS batch text that alternates between the hub and the IGM it chose, and writes it to
 * the batch loop file. The lines depend only on the two directories: moves between them are added
 * just where drive or path differ.
 */
#include "install/batch_loop.h"

#include "install/safe_files.h"
#include "registry/working_files.h"
#include "util/local_console.h"
#include "util/path_helpers.h"

namespace zolt {

namespace {

// A directory without its drive and trailing backslash ("\DOORS\ZOLT").
std::string without_drive(std::string_view dir) {
  std::string d = without_backslash(dir);
  return d.size() > 2 ? d.substr(2) : std::string();
}

std::string drive_line(std::string_view dir) { return "  " + std::string(dir.substr(0, 1)) + ":"; }

// A root directory has nothing left after its drive; "CD" alone would only
// show the current directory, so the root is named.
std::string cd_line(std::string_view dir) {
  std::string rest = without_drive(dir);
  return "  CD" + (rest.empty() ? std::string("\\") : rest);
}

}  // namespace

std::vector<std::string> batch_loop_lines(std::string_view host_dir, std::string_view hub_dir) {
  const bool other_drive = host_dir.substr(0, 1) != hub_dir.substr(0, 1);
  const bool other_dir = without_drive(host_dir) != without_drive(hub_dir);
  std::vector<std::string> lines = {"@ECHO OFF", ":ZOLT"};
  // The drive changes before the CD, which without a drive letter acts on the current drive. From
  // C:\LORD to D:\ZOLT the lines are "D:" and then "CD\ZOLT".
  if (other_drive) lines.push_back(drive_line(hub_dir));
  if (other_dir) lines.push_back(cd_line(hub_dir));
  lines.push_back("  ZOLT.EXE /N%1 /P%2");
  // The loop is back in LORD's directory before the exit code is tested, because CALL ZT%1.BAT
  // names the launch batch without a path.
  if (other_drive) lines.push_back(drive_line(host_dir));
  if (other_dir) lines.push_back(cd_line(host_dir));
  for (const char* line :
       {"  IF ERRORLEVEL 1 GOTO RUN", "  GOTO END", ":RUN", "  CALL ZT%1.BAT", "  GOTO ZOLT", ":END"})
    lines.emplace_back(line);
  return lines;
}

void write_batch_loop(std::string_view host_dir, std::string_view hub_dir) {
  local_stdout_line("Creating ZOLT.BAT file!");
  std::string text;
  for (const std::string& line : batch_loop_lines(host_dir, hub_dir)) text += line + "\r\n";
  replace_file(working_files().batch_loop, text);
  local_stdout_line("If you use NOVELL or LANtastic you may need to edit ZOLT.BAT");
  local_stdout_line("for your particular machine.");
}

}  // namespace zolt
