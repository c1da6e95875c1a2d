// The last step of a test's child process: runs `program` with exactly the
// given arguments and environment; exit code 127 when it cannot.
#pragma once

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace zolt::testing {

[[noreturn]] inline void exec_child(const std::string& program, const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env) {
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

}  // namespace zolt::testing
