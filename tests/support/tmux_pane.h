// A real terminal for end-to-end tests: one tmux session, detached, on a
// tmux server of its own (-L with a name unique to the test), of a set
// size. It needs no terminal of the test's (CI runs with none). The pane's
// text comes from capture-pane; keys go in by tmux's key names, which tmux
// turns into the sequences an xterm sends. Every wait polls with a bounded
// time and sleeps in between.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/visit_caller.h"  // now_ms

extern char** environ;

namespace zolt::testing {

class TmuxPane {
 public:
  explicit TmuxPane(std::string server) : server_(std::move(server)) {}
  // The server goes, and its socket with it: a server that ended with its
  // last session leaves the socket behind.
  ~TmuxPane() {
    tmux({"kill-server"});
    const char* dir = getenv("TMUX_TMPDIR");
    const std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/tmux-" + std::to_string(getuid()) + "/" + server_;
    unlink(path.c_str());
  }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Whether tmux can be run at all.
  static bool available() {
    TmuxPane probe("zolt-probe-" + std::to_string(getpid()));
    return probe.tmux({"-V"}).rfind("tmux", 0) == 0;
  }

  // Runs `command` (a shell command line) in a new session of `cols` x
  // `rows`; false when tmux failed.
  bool start(int cols, int rows, const std::string& command) {
    rows_ = rows;
    ok_ = false;
    // The server this starts keeps the client's standard output, so it is
    // not read (it would never end).
    tmux({"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", std::to_string(cols), "-y", std::to_string(rows),
          command},
         false);
    return ok_;
  }

  // The pane's rows (1-based as row(1)...), trailing blanks dropped; UTF-8.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    std::istringstream in(tmux({"capture-pane", "-p", "-t", "t"}));
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.push_back(line);
    }
    out.resize(static_cast<size_t>(rows_));
    return out;
  }
  std::string text() {
    std::string s;
    for (const std::string& r : rows()) s += r + "\n";
    return s;
  }

  // The cursor, 1-based column and row.
  bool cursor(int& col, int& row) {
    std::istringstream in(tmux({"display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}"}));
    if (!(in >> col >> row)) return false;
    ++col;
    ++row;
    return true;
  }

  // Keys by tmux's names (NPage, Home, F1, C-Up, BTab, ...).
  bool send_key(const std::string& name) {
    tmux({"send-keys", "-t", "t", name});
    return ok_;
  }
  // Literal text, as typed.
  bool send_text(const std::string& text) {
    tmux({"send-keys", "-t", "t", "-l", text});
    return ok_;
  }

  // Polls until `holds` says yes; false after `limit_ms`.
  bool wait_until(const std::function<bool()>& holds, int limit_ms = 30000) {
    const int64_t deadline = now_ms() + limit_ms;
    for (;;) {
      if (holds()) return true;
      if (now_ms() >= deadline) return false;
      poll(nullptr, 0, 20);
    }
  }
  bool wait_for(std::string_view what, int limit_ms = 30000) {
    return wait_until([&] { return text().find(what) != std::string::npos; }, limit_ms);
  }

 private:
  // Runs tmux on this server with `args`; its standard output when
  // `capture`. Sets ok_ to whether it ended with status 0.
  std::string tmux(const std::vector<std::string>& args, bool capture = true) {
    std::vector<std::string> argv = {"tmux", "-L", server_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // UTF-8 whatever the test's locale, so that the pane keeps its glyphs.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("LC_ALL=", 0) != 0) env_strings.emplace_back(*e);
    env_strings.emplace_back("LC_ALL=C.UTF-8");
    std::vector<char*> cenv;
    for (std::string& e : env_strings) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    int out[2];
    ok_ = false;
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture)
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (spawned == 0) {
      char buf[4096];
      for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<size_t>(n));
      }
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    close(out[0]);
    return text;
  }

  std::string server_;
  int rows_ = 25;
  bool ok_ = false;
};

}  // namespace zolt::testing
