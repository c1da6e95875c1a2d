// The sample board as the program's own runs see it, for tests that run
// the program as a BBS or a sysop would: the environment that maps the
// board as drive C: with the hub's directory C:\ZOLT, and its files read
// back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zolt::testing {

// No local terminal (ZOLT_CONSOLE=none); COM1 is `com1` when given.
inline std::map<std::string, std::string> board_environment(const std::filesystem::path& root,
                                                            const std::string& com1 = {}) {
  std::map<std::string, std::string> env = {{"ZOLT_DRIVES", "C=" + root.string()},
                                            {"ZOLT_HOME", (root / "ZOLT").string()},
                                            {"ZOLT_CONSOLE", "none"}};
  if (!com1.empty()) env["ZOLT_COM1"] = com1;
  return env;
}

// The whole file, or "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The lines of a CR LF text file, without their line ends.
inline std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace zolt::testing
