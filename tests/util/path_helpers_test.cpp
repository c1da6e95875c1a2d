/*
 * Checks the helpers that add or drop a trailing backslash and those that name the program's and
 * the current directory. The directory tests build a UtilDrive, set the executable's path,
 * ZOLT_HOME or the current directory on it, then ask for the DOS name. Both directories are
 * cached, so a change made after the first question shows only after reset_directory_caches.
 */
#include "util/path_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/util_drive.h"

namespace zolt {
namespace {

using testing::UtilDrive;

TEST(PathHelpers, WithAndWithoutBackslash) {
  struct Case {
    std::string path, with, without;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"C:", "C:", "C:"},
      {"C:\\", "C:\\", "C:"},
      {"C:\\DOOR", "C:\\DOOR\\", "C:\\DOOR"},
      {"C:\\DOOR\\", "C:\\DOOR\\", "C:\\DOOR"},
      {"C:\\DOOR\\\\", "C:\\DOOR\\\\", "C:\\DOOR\\"},  // only one backslash goes
      {"DOOR", "DOOR\\", "DOOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(with_backslash(c.path), c.with);
    EXPECT_EQ(without_backslash(c.path), c.without);
  }
}

TEST(PathHelpers, ProgramDirComesFromZoltHomeOrTheExecutable) {
  struct Case {
    const char* what;
    std::string executable;  // below the drive's root
    const char* home;        // nullptr: unset
    std::string expected;
  };
  // As a DOS path this is 3 + 40 + 1 + 40 = 84 characters, so the cut at 79 leaves 35 of the B's.
  const std::string long_dir = std::string(40, 'a') + "/" + std::string(40, 'b');
  const std::vector<Case> cases = {
      {"executable's directory", "Bbs/Zolt/zolt", nullptr, "C:\\BBS\\ZOLT"},
      {"executable in the root", "zolt", nullptr, "C:"},
      {"ZOLT_HOME wins", "Bbs/Zolt/zolt", "Home/Igm", "C:\\HOME\\IGM"},
      {"empty ZOLT_HOME ignored", "Bbs/Zolt/zolt", "", "C:\\BBS\\ZOLT"},
      {"cut at 79", long_dir + "/zolt", nullptr,
       ("C:\\" + std::string(40, 'A') + "\\" + std::string(40, 'B')).substr(0, 79)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UtilDrive drive;
    drive.system.process.executable = drive.system_path(c.executable);
    // An unset variable and an empty one are separate cases, though both must fall back to the
    // executable's directory.
    if (c.home) drive.env.vars["ZOLT_HOME"] = *c.home ? drive.system_path(c.home) : "";
    EXPECT_EQ(program_dir(), c.expected);
  }
}

TEST(PathHelpers, DirectoriesAreReadOnceAndCached) {
  UtilDrive drive;
  drive.make_dir("Bbs");
  drive.system.process.executable = drive.system_path("Bbs/zolt");
  ASSERT_TRUE(drive.fs().change_dir("C:\\BBS").ok());
  EXPECT_EQ(current_dir(), "C:\\BBS");
  EXPECT_EQ(program_dir(), "C:\\BBS");

  // Both sources change here, yet the old answers must still come back.
  ASSERT_TRUE(drive.fs().change_dir("C:\\").ok());
  drive.env.vars["ZOLT_HOME"] = drive.system_path("Elsewhere");
  EXPECT_EQ(current_dir(), "C:\\BBS");
  EXPECT_EQ(program_dir(), "C:\\BBS");

  reset_directory_caches();
  // A root as current directory keeps its backslash, while a program directory in the root is
  // given as a bare "C:".
  EXPECT_EQ(current_dir(), "C:\\");
  EXPECT_EQ(program_dir(), "C:\\ELSEWHERE");
}

TEST(PathHelpers, ProgramDirOutsideEveryDriveIsEmpty) {
  UtilDrive drive;
  drive.env.vars["ZOLT_HOME"] = "/etc";
  EXPECT_EQ(program_dir(), "");
}

}  // namespace
}  // namespace zolt
