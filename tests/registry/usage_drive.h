// A temporary drive C: with the program in C:\ZOLT (current, as at
// start-up), the bare working names; the usage
// file's bytes built from records; a run-time error catcher; and the set-up
// of a forked child that works on the same drive through its own DosView.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry_layer.h"
#include "registry/usage_file.h"
#include "registry/working_files.h"
#include "support/util_drive.h"
#include "util/program_end.h"

namespace zolt::testing {

// One 83-byte record: length, title padded with zeros to 80, count LE.
inline std::string usage_record_bytes(std::string_view title, uint16_t uses) {
  std::string bytes(83, '\0');
  bytes[0] = static_cast<char>(title.size());
  bytes.replace(1, title.size(), title);
  bytes[81] = static_cast<char>(uses & 0xFF);
  bytes[82] = static_cast<char>(uses >> 8);
  return bytes;
}

// A whole usage file: the empty header, then the records.
inline std::string usage_file_bytes(const std::vector<UsageRecord>& records) {
  std::string bytes = usage_record_bytes("", 0);
  for (const UsageRecord& r : records) bytes += usage_record_bytes(r.title, r.uses);
  return bytes;
}

class UsageDrive : public UtilDrive {
 public:
  UsageDrive() {
    make_dir("ZOLT");
    system.process.executable = system_path("ZOLT/ZOLT.EXE");
    fs().change_dir("C:\\ZOLT");
    reset_registry_layer();
  }
  ~UsageDrive() { reset_registry_layer(); }

  void write_usage(const std::vector<UsageRecord>& records) { write("ZOLT/ZOLT.DAT", usage_file_bytes(records)); }
  std::string usage_bytes() const { return read("ZOLT/ZOLT.DAT"); }

  // Runs `op`, which must end the program with a run-time error, and gives
  // the message the local console received.
  std::string runtime_error_of(const std::function<void()>& op) {
    size_t before = front.lines.size();
    try {
      op();
    } catch (const ProgramEnd&) {
      return front.lines.size() > before ? front.lines.back() : "<no message>";
    }
    return "<no run-time error>";
  }

  // Forks a child that runs `work` on this drive with a DosView of its own
  // (current directory C:\ZOLT) and ends with work's result as its exit
  // code, 100 when the program ended, 101 on any other exception. The
  // parent must hold no lock while it forks: the child would share it.
  pid_t fork_child(const std::function<int()>& work) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int code = 101;
    try {
      DosView own({{'C', system_path()}});
      own.change_dir("C:\\ZOLT");
      System child_system = system;
      child_system.fs = &own;
      set_util_system(child_system);
      code = work();
    } catch (const ProgramEnd&) {
      code = 100;
    } catch (...) {
      code = 101;
    }
    _exit(code);
  }

  // The exit code of a child, -1 when it did not end normally.
  static int exit_code_of(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

}  // namespace zolt::testing
