// The last step of a test's child process: runs `program` with exactly the
// given arguments and environment; exit code 127 when it cannot. The
// vectors are built the same way for a child started by posix_spawn.
#pragma once

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace zolt::testing {

// The argument and environment vectors of a program's start, as execve
// and posix_spawn take them: `program` first, then `args`; the environment
// exactly `env`. They point into this object, which must outlive their use.
class ExecVectors {
 public:
  ExecVectors(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env)
      : args_{program} {
    args_.insert(args_.end(), args.begin(), args.end());
    for (const auto& [k, v] : env) env_text_.push_back(k + "=" + v);
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (std::string& e : env_text_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_text_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

[[noreturn]] inline void exec_child(const std::string& program, const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env) {
  const ExecVectors vectors(program, args, env);
  execve(program.c_str(), vectors.argv(), vectors.envp());
  _exit(127);
}

}  // namespace zolt::testing
