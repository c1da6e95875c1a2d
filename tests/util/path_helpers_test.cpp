/*
 * Checks how the directory helpers turn Linux paths into the DOS names the program works with, and
 * which source wins. Table-driven cases feed with_backslash, without_backslash and
 * is_system_directory plain strings, while the program_dir cases set up a UtilDrive with an
 * executable path, ZOLT_HOME and sometimes a working directory. Both current_dir and program_dir
 * keep their first answer until reset_directory_caches is called. The loops expect a different
 * program_dir in each pass without calling it, so they depend on every new UtilDrive starting with
 * nothing cached.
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
  // A bare "C:" gets no backslash, because "C:" means the drive's current directory and "C:\" its
  // root. Going the other way, "C:\" does become "C:", so the two helpers are not inverses for a
  // root.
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
  // The DOS form is 3 + 40 + 1 + 40 = 84 characters long; cut at 79, it keeps 35 of the 40 B's.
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
    // No case creates the directories it names: program_dir works from the path alone and gives
    // upper-case DOS names whether or not they exist.
    drive.system.process.executable = drive.system_path(c.executable);
    // An empty string must reach the variable as it is, since system_path would turn it into a
    // real path and the "set but empty" case would be lost.
    if (c.home) drive.env.vars["ZOLT_HOME"] = *c.home ? drive.system_path(c.home) : "";
    EXPECT_EQ(program_dir(), c.expected);
  }
}

TEST(PathHelpers, SystemDirectoriesAreTheSystemsOwnTrees) {
  struct Case {
    const char* dir;
    bool system;
  };
  // Names match by whole components, so "/usr2" and "/library" are not taken for "/usr" and
  // "/lib". Dots and doubled slashes are resolved first: "/usr/../srv/bbs" is judged as
  // "/srv/bbs". Under /opt only a package's own bin or sbin counts, which is why "/opt/zolt/bin"
  // is a system directory and "/opt/bin" is not. A relative path never matches here.
  const std::vector<Case> cases = {
      {"/", true},
      {"/usr/bin", true},
      {"/usr/local/bin", true},
      {"/usr/games", true},
      {"/usr/local/games", true},
      {"/usr/lib/zolt", true},
      {"/usr", true},
      {"/bin", true},
      {"/sbin", true},
      {"/lib64", true},
      {"/libx32/x", true},
      {"/etc/zolt", true},
      {"/boot", true},
      {"/run/zolt", true},
      {"/opt/zolt/bin", true},
      {"/opt/zolt/sbin", true},
      {"//usr//bin/", true},
      {"/srv/../usr/bin", true},
      {"/usr/bin/..", true},
      {"/srv/bbs/ZOLT", false},
      {"/usr/../srv/bbs", false},
      {"/home/sysop/bin", false},
      {"/opt/bbs", false},
      {"/opt/bbs/zolt", false},
      {"/opt/bin", false},
      {"/var/lib/zolt", false},
      {"/tmp", false},
      {"/usr2", false},
      {"/library", false},
      {"/binaries/x", false},
      {"usr/bin", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(is_system_directory(c.dir), c.system);
  }
}

// The hub's directory: ZOLT_HOME; else the executable's unless that
// belongs to the system; else the directory the program was started in
// (or, when that is not known, the DOS view's current directory).
TEST(PathHelpers, ProgramDirOfAnInstalledExecutableIsTheWorkingDirectory) {
  struct Case {
    const char* what;
    std::string executable;   // a system path, or one below the drive's root
    const char* home;         // below the drive's root; nullptr: unset
    const char* working_dir;  // below the drive's root; nullptr: unknown
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ZOLT_HOME set", "/usr/bin/zolt", "Srv/Zolt", "Board/Zolt", "C:\\SRV\\ZOLT"},
      {"executable in a plain directory", "Bbs/Zolt/zolt", nullptr, "Board/Zolt", "C:\\BBS\\ZOLT"},
      {"executable in /usr/bin", "/usr/bin/zolt", nullptr, "Board/Zolt", "C:\\BOARD\\ZOLT"},
      {"executable in /usr/local/games", "/usr/local/games/zolt", nullptr, "Board", "C:\\BOARD"},
      {"executable in a package's bin under /opt", "/opt/zolt/bin/zolt", nullptr, "Board", "C:\\BOARD"},
      {"working directory unknown", "/usr/bin/zolt", nullptr, nullptr, "C:\\BOARD\\ZOLT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UtilDrive drive;
    drive.make_dir("Board/Zolt");
    // The current directory is C:\BOARD\ZOLT in every case, so the cases started in "Board" show
    // that the working directory goes before it: they expect C:\BOARD.
    ASSERT_TRUE(drive.fs().change_dir("C:\\BOARD\\ZOLT").ok());
    drive.system.process.executable = c.executable.front() == '/' ? c.executable : drive.system_path(c.executable);
    if (c.home) drive.env.vars["ZOLT_HOME"] = drive.system_path(c.home);
    if (c.working_dir) drive.system.process.working_dir = drive.system_path(c.working_dir);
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

  // Both sources change after the first read, yet the answers must stay the same until the reset.
  ASSERT_TRUE(drive.fs().change_dir("C:\\").ok());
  drive.env.vars["ZOLT_HOME"] = drive.system_path("Elsewhere");
  EXPECT_EQ(current_dir(), "C:\\BBS");
  EXPECT_EQ(program_dir(), "C:\\BBS");

  reset_directory_caches();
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
