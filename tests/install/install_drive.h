// The door layer on fakes for the sysop's install commands: the program in
// C:\DOORS\ZOLT, started from there (so that directory is both the hub's
// and the program's), LORD in C:\LORD, the local keyboard ending once its
// keys are used up, and helpers for the files and the console lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "registry/registry_layer.h"
#include "registry/working_files.h"
#include "support/door_fixture.h"
#include "util/path_helpers.h"

namespace zolt::testing {

using Lines = std::vector<std::string>;

// Text-file bytes: each line and CR LF.
inline std::string crlf(const Lines& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

inline const std::string kHubTitle = "`1ZOLT`2 pathways to many other exciting places.";

class InstallTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    drive.make_dir("DOORS/ZOLT");
    drive.make_dir("LORD");
    drive.system.process.executable = drive.system_path("DOORS/ZOLT/ZOLT.EXE");
    drive.fs().change_dir("C:\\DOORS\\ZOLT");
    reset_directory_caches();
    reset_registry_layer();
    set_program_name("ZOLT");
    drive.keyboard.end_when_empty();
  }
  void TearDown() override {
    reset_registry_layer();
    DoorTest::TearDown();
  }

  // The bytes of a file below the drive's root, nullopt when it is missing.
  std::optional<std::string> file(const std::string& relative) const {
    if (!drive.exists(relative)) return std::nullopt;
    return drive.read(relative);
  }

  // The console lines written since `from`.
  Lines console_since(size_t from) const {
    const Lines& all = drive.front.lines;
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }
};

}  // namespace zolt::testing
