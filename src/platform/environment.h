// The process as the system started it: arguments, the executable's path and
// the environment variables ZOLT reads (ZOLT_HOME, ZOLT_DRIVES,
// ZOLT_CONSOLE, ZOLT_COM<n>).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zolt {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(const std::string& name) const = 0;
};

class RealEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override;
};

struct ProcessInfo {
  std::vector<std::string> args;  // without the program name
  std::string executable;         // system path of the running executable
  // The system directory the process was started in; empty when unknown
  // (the DOS view's current directory stands for it then).
  std::string working_dir;
};

// This process's id.
int current_process_id();

// True while a process of that id runs on this system (any user's).
bool process_alive(int pid);

// The system path of the running executable (/proc/self/exe), or argv0.
std::string executable_path(const char* argv0);

}  // namespace zolt
