// The sample board with the hub installed into it as a sysop does it: the
// built program's INSTALL, answered with LORD's directory C:\LORD and N.
// For the tests that run the built program (ZOLT_BINARY) on a whole board.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/door_process.h"

namespace zolt::testing {

// Makes the board in `root` and installs the hub; returns what went wrong,
// empty when the board is ready. The install's keys and screen text stay in
// root/keys and root/install.txt.
inline std::string install_sample_board(const std::filesystem::path& root, int limit_ms) {
  if (std::string error = sample::make_sample_board(root.string()); !error.empty()) return error;
  std::ofstream(root / "keys") << "C:\\LORD\rN";
  DoorProcess sysop;
  sysop.set_working_dir((root / "ZOLT").string());
  if (!sysop.start(ZOLT_BINARY, {"INSTALL"}, board_environment(root), (root / "install.txt").string(),
                   (root / "keys").string()))
    return "zolt INSTALL did not start";
  if (const int code = sysop.wait_exit(limit_ms); code != 0)
    return "zolt INSTALL ended with " + std::to_string(code) + ":\n" + sysop.output();
  return "";
}

}  // namespace zolt::testing
