// A file that cannot be looked at is not a missing one: file_exists gives
// false only for a name that reaches nothing (or a directory), and ends the
// run with the cause otherwise, so that no missing-file message sends the
// sysop after a file that is there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/child_exit.h"
#include "support/util_drive.h"
#include "util/file_helpers.h"
#include "util/program_end.h"

namespace zolt {
namespace {

using testing::UtilDrive;

// The run-time error `op` ends with, "<none>" when it returns.
std::string error_of(UtilDrive& drive, const std::function<void()>& op) {
  const size_t before = drive.front.lines.size();
  try {
    op();
  } catch (const ProgramEnd&) {
    return drive.front.lines.size() > before ? drive.front.lines.back() : "<no message>";
  }
  return "<none>";
}

TEST(FileCausesTest, FileExistsIsFalseOnlyForWhatIsNotThere) {
  UtilDrive drive;
  drive.write("LORD/INFO.1", "1\r\n");
  drive.write("FILE", "x");
  std::filesystem::create_symlink("LOOP2", drive.system_path("LOOP1"));
  std::filesystem::create_symlink("LOOP1", drive.system_path("LOOP2"));
  struct Case {
    const char* name;
    const char* dos;
    bool there;
    const char* error;
  };
  const Case cases[] = {
      {"a_file", "C:\\LORD\\INFO.1", true, "<none>"},
      {"missing", "C:\\LORD\\INFO.2", false, "<none>"},
      {"missing_directory", "C:\\GAMES\\INFO.1", false, "<none>"},
      {"a_directory", "C:\\LORD", false, "<none>"},
      {"below_a_file", "C:\\FILE\\INFO.1", false, "<none>"},
      {"a_loop_of_links", "C:\\LOOP1", false,
       "Runtime error 31: cannot look for C:\\LOOP1: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool there = false;
    EXPECT_EQ(error_of(drive, [&] { there = file_exists(c.dos); }), c.error);
    EXPECT_EQ(there, c.there);
  }
}

// A directory on the way that the run's user may not search: permission
// denied, not missing. In a child, as a user the permissions hold back
// (root is not).
TEST(FileCausesTest, ADirectoryThatCannotBeSearchedIsPermissionDenied) {
  UtilDrive drive;
  drive.write("LORD/INFO.1", "1\r\n");
  drive.write("LORD/SUB/ZT1.BAT", "@echo off\r\n");
  std::filesystem::permissions(drive.system_path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
  std::filesystem::permissions(drive.system_path("LORD"), std::filesystem::perms(0666));
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    const std::string error = error_of(drive, [] { file_exists("C:\\LORD\\INFO.1"); });
    // A launch's batch and semaphore, looked for in one search.
    const std::string together = error_of(drive, [] {
      const std::string names[] = {"C:\\LORD\\SUB\\ZT1.BAT", "C:\\LORD\\SUB\\ZT1.SEM"};
      files_exist_together(names);
    });
    if (together != "Runtime error 5: cannot look for C:\\LORD\\SUB\\ZT1.*: Permission denied") _exit(3);
    _exit(error == "Runtime error 5: cannot look for C:\\LORD\\INFO.1: Permission denied" ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(testing::wait_child_exit(child, 20000), 0)
      << "1: file_exists, 3: files_exist_together not told as permission denied; 2: no other user";
  std::filesystem::permissions(drive.system_path("LORD"), std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace zolt
