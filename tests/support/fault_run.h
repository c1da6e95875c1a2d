// Runs an operation in a forked child whose DOS view fails, or kills the
// child, at its k-th file-changing call (the DOS view's fault seam), so that
// a test can look at what a failure or a kill at that moment leaves behind
// and what the next ordinary run makes of it. Tests go through every k from
// 1 until the operation ends before its k-th change.
//
// The parent must hold no lock while it forks: the child would share it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/dos_view.h"
#include "platform/system.h"
#include "util/program_end.h"
#include "util/shared_utilities.h"

namespace zolt::testing {

// How the k-th change goes wrong.
struct Fault {
  const char* name;
  bool kill;  // SIGKILL before the change; otherwise the call fails
  int error;  // the failing call's errno
};

inline const Fault kFaults[] = {
    {"killed", true, 0},
    {"disk_full", false, ENOSPC},
    {"io_error", false, EIO},
};

struct FaultOutcome {
  bool fired = false;   // the operation reached its k-th change
  bool killed = false;  // and the child died there by SIGKILL
  bool ended = false;   // the operation ended through the program's end (a run-time error)
};

// Runs `work` in a child on the drive at `root` (as C:, current directory
// `cwd`), with `system` for everything but the file view, whose calls that
// make a name are `links` when given.
inline FaultOutcome run_with_fault(const System& system, const std::string& root, std::string_view cwd,
                                   const Fault& fault, int64_t k, const std::function<void()>& work,
                                   NameLinks* links = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    DosView own({{'C', root}});
    if (links) own.use_name_links(*links);
    own.change_dir(cwd);
    own.set_fault_plan(DosView::FaultPlan{k, fault.kill, fault.error});
    System child = system;
    child.fs = &own;
    set_util_system(child);
    try {
      work();
    } catch (const ProgramEnd&) {
      code = 1;
    } catch (...) {
      code = 3;
    }
    if (own.changes() >= k) code += 4;
    _exit(code);
  }
  FaultOutcome outcome;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return outcome;
  if (WIFSIGNALED(status)) {
    outcome.fired = outcome.killed = WTERMSIG(status) == SIGKILL;
    return outcome;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 3;
  outcome.fired = (code & 4) != 0;
  outcome.ended = (code & 1) != 0;
  return outcome;
}

// True when a directory below the drive's root holds a temporary that a
// replacement left (~Z<process id>.$$$).
inline bool replacement_left(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".$$$") return true;
  return false;
}

}  // namespace zolt::testing
