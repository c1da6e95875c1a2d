// zolt-lord [options] LORD_DIR NODE RECORD: a stand-in for LORD around the
// hub (see stand_in_lord.h). It writes INFO.<NODE> in LORD_DIR for the
// player in record RECORD of PLAYER.DAT, runs the hub's entry of
// 3RDPARTY.DAT as LORD runs an IGM entry, on this program's standard input
// and output, and then reports on standard error (or --report FILE) how
// the entry ended and what it changed in INFO.<NODE>.
//
//   --plain        the player's terminal shows no colour (line 2 is 1, not 3)
//   --minutes N    minutes left (line 5, default 60)
//   --com N        the COM port of the caller's line (line 9, default 1;
//                  0 is a local visit)
//   --entry N      run entry N (from 1) of 3RDPARTY.DAT, not the hub's
//   --drives MAP   the drive map (default $ZOLT_DRIVES, else C= the
//                  directory above LORD_DIR)
//   --report FILE  append the report to FILE
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "stand_in_lord.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool number(const char* text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 65535) return false;
  out = static_cast<int>(v);
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: zolt-lord [--plain] [--minutes N] [--com N] [--entry N] [--drives MAP] [--report FILE] "
               "LORD_DIR NODE RECORD\n");
  return 2;
}

}  // namespace

extern "C" void note_hang_up(int /*signal*/) {}

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using zolt::lord::Player;
  Player player;
  std::optional<int> entry;
  std::string drives = std::getenv("ZOLT_DRIVES") ? std::getenv("ZOLT_DRIVES") : "";
  std::string report_file;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    int n = 0;
    if (a == "--plain") {
      player.graphics_code = 1;
    } else if (a == "--minutes" && has_value && number(argv[i + 1], n)) {
      player.minutes = n;
      ++i;
    } else if (a == "--com" && has_value && number(argv[i + 1], n) && n <= 255) {
      player.comport = n;
      ++i;
    } else if (a == "--entry" && has_value && number(argv[i + 1], n) && n >= 1) {
      entry = n;
      ++i;
    } else if (a == "--drives" && has_value) {
      drives = argv[++i];
    } else if (a == "--report" && has_value) {
      report_file = argv[++i];
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      rest.push_back(a);
    }
  }
  int node = 0;
  if (rest.size() != 3 || !number(rest[1].c_str(), node) || node > 255 || !number(rest[2].c_str(), player.record))
    return usage();
  std::error_code ec;
  const fs::path lord = fs::absolute(rest[0], ec);
  if (drives.empty()) drives = "C=" + lord.parent_path().string();

  FILE* report = report_file.empty() ? stderr : std::fopen(report_file.c_str(), "a");
  if (!report) {
    std::fprintf(stderr, "zolt-lord: cannot write %s\n", report_file.c_str());
    return 1;
  }
  auto say = [report](const std::string& line) {
    std::fprintf(report, "zolt-lord: %s\n", line.c_str());
    std::fflush(report);
  };

  player.name = zolt::lord::player_name(read_file(lord / "PLAYER.DAT"), player.record);
  if (player.name.empty()) {
    say("no record " + std::to_string(player.record) + " in " + (lord / "PLAYER.DAT").string());
    return 1;
  }
  const std::string command = zolt::lord::entry_command(read_file(lord / "3RDPARTY.DAT"), entry);
  if (command.empty()) {
    say("no " + (entry ? "entry " + std::to_string(*entry) : std::string("entry for ZOLT.BAT")) + " in " +
        (lord / "3RDPARTY.DAT").string());
    return 1;
  }
  const std::string dos = zolt::lord::with_node(command, node);
  std::string error;
  const std::string shell = zolt::lord::shell_command(dos, drives, error);
  if (shell.empty()) {
    say(error);
    return 1;
  }

  const fs::path info = lord / ("INFO." + std::to_string(node));
  const std::string before = zolt::lord::drop_file_text(player);
  {
    std::ofstream out(info, std::ios::binary | std::ios::trunc);
    out << before;
    if (!out) {
      say("cannot write " + info.string());
      return 1;
    }
  }
  say("node " + std::to_string(node) + ", " + player.name + " (record " + std::to_string(player.record) + "), " +
      std::to_string(player.minutes) + " minutes, COM " + std::to_string(player.comport) + ": " + dos);
  say("runs: " + shell);

  // A hang-up of the caller's terminal reaches this program too (it is the
  // terminal's controlling process, as LORD is); it waits for the entry's run
  // to end all the same, so that what it reports is what the run left. A
  // handler rather than SIG_IGN, so that the entry's programs still get the
  // signal's own action.
  struct sigaction on_hang_up {};
  on_hang_up.sa_handler = note_hang_up;
  on_hang_up.sa_flags = SA_RESTART;
  sigemptyset(&on_hang_up.sa_mask);
  sigaction(SIGHUP, &on_hang_up, nullptr);

  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(("cd " + zolt::lord::shell_word(lord.string()) + " && exec " + shell).c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);

  char spent[64];
  std::snprintf(spent, sizeof spent, "%.1f", seconds);
  say("the entry ended with exit code " + std::to_string(code) + " after " + spent + " s");
  const std::string after = read_file(info);
  if (after.empty()) {
    say(info.string() + " is gone or empty");
  } else {
    for (const std::string& line : zolt::lord::drop_file_changes(before, after))
      say(info.filename().string() + " " + line);
  }
  return code;
}
