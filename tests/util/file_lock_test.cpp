#include "util/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "support/case_name.h"
#include "support/lock_wait.h"
#include "support/util_drive.h"
#include "util/file_helpers.h"
#include "util/file_replace.h"

namespace zolt {
namespace {

using testing::UtilDrive;

TEST(FileLockTest, CompanionNameTakesTheExtensionLck) {
  struct Case {
    const char* name;
    const char* lock;
  } cases[] = {
      {"C:\\ZOLT\\ZOLT.DAT", "C:\\ZOLT\\ZOLT.LCK"},
      {"C:\\LORD\\3RDPARTY.DAT", "C:\\LORD\\3RDPARTY.LCK"},
      {"ZOLT.DAT", "ZOLT.LCK"},
      {"C:\\V.1\\NOEXT", "C:\\V.1\\NOEXT.LCK"},
      {"NOEXT", "NOEXT.LCK"},
  };
  for (const Case& c : cases) EXPECT_EQ(lock_name_for(c.name), c.lock) << c.name;
}

TEST(FileLockTest, TakenAgainOnceReleasedAndTheCompanionGoes) {
  UtilDrive drive;
  drive.write("ZOLT/ZOLT.DAT", "");
  drive.write("ZOLT/ZOLT.LCK", "");
  { FileLock lock("C:\\ZOLT\\ZOLT.DAT"); }
  EXPECT_FALSE(file_exists("C:\\ZOLT\\ZOLT.LCK"));
  // A lock still held here would make this wait for ever.
  { FileLock again("C:\\ZOLT\\ZOLT.DAT"); }
}

TEST(FileLockTest, WhatAMissingFileMeans) {
  UtilDrive drive;
  drive.make_dir("ZOLT");
  {
    FileLock absent("C:\\ZOLT\\ZOLT.DAT", FileLock::IfPresent);
    EXPECT_FALSE(absent.held());
    EXPECT_FALSE(file_exists("C:\\ZOLT\\ZOLT.DAT"));
  }
  {
    FileLock made("C:\\ZOLT\\ZOLT.DAT", std::string_view("head"));
    EXPECT_TRUE(made.held());
    EXPECT_EQ(drive.read("ZOLT/ZOLT.DAT"), "head");
  }
  {
    FileLock kept("C:\\ZOLT\\ZOLT.DAT", std::string_view("other"));
    EXPECT_EQ(drive.read("ZOLT/ZOLT.DAT"), "head");  // an existing file is not made again
  }
}

// Whether a lock of `type` on the whole file would have to wait for a lock
// someone holds (asked on a description of its own, as another node asks).
bool would_wait(const std::string& system_file, short type) {
  int fd = open(system_file.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  const bool waits = fd >= 0 && fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  if (fd >= 0) close(fd);
  return waits;
}

TEST(FileLockTest, SharedLooksDoNotWaitForEachOtherAChangeWaitsForThem) {
  UtilDrive drive;
  drive.write("ZOLT/ZOLT.DAT", "1");
  const std::string system_file = drive.system_path("ZOLT/ZOLT.DAT");
  {
    FileLock look("C:\\ZOLT\\ZOLT.DAT", FileLock::Required, FileLock::Shared);
    // Another node's look is granted at once (an exclusive lock here would
    // make this wait for ever).
    DosView other({{'C', drive.system_path()}});
    DosResult<int> second = other.lock_file("C:\\ZOLT\\ZOLT.DAT", LockKind::Shared);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(would_wait(system_file, F_RDLCK));
    EXPECT_TRUE(would_wait(system_file, F_WRLCK));
    other.unlock_file(second.value);
  }
  EXPECT_FALSE(would_wait(system_file, F_WRLCK));
  {
    FileLock change("C:\\ZOLT\\ZOLT.DAT");
    EXPECT_TRUE(would_wait(system_file, F_RDLCK));
  }
}

// What a second process does while this one holds the lock on ZOLT.DAT.
enum class Rival {
  ZoltLock,   // the DOS view's lock, as another node takes it
  PosixLock,  // a plain fcntl write lock, as another program takes it
};

struct LockCase {
  const char* name;
  Rival rival;
  bool replace;  // the holder replaces the file by a rename before it lets go
  // The rival asks only after the replacement, while the holder goes on
  // changing the new file: the lock covers the new file as well.
  bool asks_after_replacement = false;
};

class LockWaitTest : public ::testing::TestWithParam<LockCase> {};

// A lock of the whole file the POSIX way, waiting; 0 or errno.
int posix_lock(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  while (fcntl(fd, F_SETLKW, &fl) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// A second process asks for the lock while this one holds it and changes
// the file; it must see only the finished change, also when the change
// replaced the file. The child is forked before the lock is taken: a forked
// copy of the holder's descriptor would hold the lock as well.
TEST_P(LockWaitTest, TheOtherProcessWaitsForTheHolder) {
  const LockCase& c = GetParam();
  UtilDrive drive;
  drive.write("ZOLT/ZOLT.DAT", "1");
  std::string system_file = drive.system_path("ZOLT/ZOLT.DAT");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    char ch;
    if (read(go[0], &ch, 1) != 1) _exit(2);
    bool held = false;
    if (c.rival == Rival::ZoltLock) {
      DosView other({{'C', drive.system_path()}});
      held = other.lock_file("C:\\ZOLT\\ZOLT.DAT").ok();
    } else {
      int fd = open(system_file.c_str(), O_RDWR);
      held = fd >= 0 && posix_lock(fd) == 0;
    }
    std::ifstream in(system_file);
    std::stringstream text;
    text << in.rdbuf();
    _exit(held && text.str() == (c.asks_after_replacement ? "3" : "2") ? 0 : 1);
  }
  close(go[0]);
  auto lock = std::make_unique<FileLock>("C:\\ZOLT\\ZOLT.DAT");
  if (c.asks_after_replacement) replace_file("C:\\ZOLT\\ZOLT.DAT", "2");
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  // The child sleeps in its lock request before the file changes.
  EXPECT_TRUE(testing::wait_for_lock_wait(child, 20000)) << "the other process never waited for the lock";
  if (c.asks_after_replacement)
    drive.write("ZOLT/ZOLT.DAT", "3");
  else if (c.replace)
    replace_file("C:\\ZOLT\\ZOLT.DAT", "2");
  else
    drive.write("ZOLT/ZOLT.DAT", "2");
  lock.reset();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rivals, LockWaitTest,
    ::testing::Values(LockCase{"another_node", Rival::ZoltLock, false},
                      LockCase{"another_node_after_a_replacement", Rival::ZoltLock, true},
                      LockCase{"another_node_asking_after_a_replacement", Rival::ZoltLock, true, true},
                      LockCase{"another_program_asking_after_a_replacement", Rival::PosixLock, true, true},
                      LockCase{"another_program", Rival::PosixLock, false}),
    testing::CaseName());

// This process waits while another program holds a plain POSIX lock on the
// file, and goes on once it is let go.
TEST(FileLockTest, APosixLockOfAnotherProgramIsHonoured) {
  UtilDrive drive;
  drive.write("ZOLT/ZOLT.DAT", "1");
  std::string system_file = drive.system_path("ZOLT/ZOLT.DAT");
  int locked[2];
  ASSERT_EQ(pipe(locked), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(locked[0]);
    int fd = open(system_file.c_str(), O_RDWR);
    if (fd < 0 || posix_lock(fd) != 0) _exit(1);
    if (write(locked[1], "l", 1) != 1) _exit(1);
    // The change is made only once this process's parent waits for the lock.
    if (!testing::wait_for_lock_wait(getppid(), 20000)) _exit(3);
    if (pwrite(fd, "2", 1, 0) != 1) _exit(1);
    _exit(0);  // the lock goes with the process
  }
  close(locked[1]);
  char ch;
  ASSERT_EQ(read(locked[0], &ch, 1), 1);
  {
    FileLock lock("C:\\ZOLT\\ZOLT.DAT");
    EXPECT_EQ(drive.read("ZOLT/ZOLT.DAT"), "2");
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Temporaries left by killed runs go; one whose writer holds it locked
// (another process at work) stays, and so does every other file.
TEST(FileLockTest, StaleTemporariesGoAndOnesInUseStay) {
  struct Case {
    const char* what;
    const char* name;
    bool locked_by_another;  // a writer at work in another process
    bool stays;
  };
  const Case cases[] = {
      // Named for process ids above any system's limit, so that no
      // process of that id runs.
      {"a killed run's temporary", "~ZF0ABCD.$$$", false, false},
      {"another of a killed run", "~ZF012EF.$$$", false, false},
      {"a temporary its writer holds", "~Z001234.$$$", true, true},
      {"another file", "~ZOLT.TXT", false, true},
      {"another extension's file", "NOTES.$$$", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UtilDrive drive;
    const std::string relative = std::string("ZOLT/") + c.name;
    drive.write(relative, "part of a file");
    const std::string system_file = drive.system_path(relative);
    int held[2];
    int done[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = -1;
    if (c.locked_by_another) {
      child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(held[0]);
        close(done[1]);
        int fd = open(system_file.c_str(), O_RDWR);
        if (fd < 0 || posix_lock(fd) != 0 || write(held[1], "h", 1) != 1) _exit(1);
        char ch;
        if (read(done[0], &ch, 1) < 0) _exit(1);
        _exit(0);
      }
      char ch;
      ASSERT_EQ(read(held[0], &ch, 1), 1);
    }
    remove_stale_temporaries("C:\\ZOLT");
    EXPECT_EQ(drive.exists(relative), c.stays);
    close(done[1]);
    if (child > 0) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int fd : {held[0], held[1], done[0]}) close(fd);
  }
}

// A temporary named for a process that runs (this one) is not taken for a
// killed run's, even unlocked; one of an id that no process has goes.
TEST(FileLockTest, ATemporaryOfARunningProcessStays) {
  UtilDrive drive;
  const std::string own = replacement_name("C:\\ZOLT\\ANY.TXT");
  const std::string relative = "ZOLT/" + own.substr(own.rfind('\\') + 1);
  drive.write(relative, "part of a file");
  drive.write("ZOLT/~ZF00001.$$$", "part of a file");
  remove_stale_temporaries("C:\\ZOLT");
  EXPECT_TRUE(drive.exists(relative));
  EXPECT_FALSE(drive.exists("ZOLT/~ZF00001.$$$"));
}

// A writer's own temporary is locked while it exists: a replacement made
// under the target's lock goes through, and no temporary is left.
TEST(FileLockTest, AReplacementUnderTheTargetsLockKeepsItsTemporaryLocked) {
  UtilDrive drive;
  drive.write("ZOLT/ZOLT.DAT", "1");
  {
    FileLock lock("C:\\ZOLT\\ZOLT.DAT");
    replace_file("C:\\ZOLT\\ZOLT.DAT", "2");
    replace_file("C:\\ZOLT\\ZOLT.DAT", "3");
  }
  EXPECT_EQ(drive.read("ZOLT/ZOLT.DAT"), "3");
  EXPECT_FALSE(drive.exists("ZOLT/" + replacement_name("ZOLT.DAT")));
}

}  // namespace
}  // namespace zolt
