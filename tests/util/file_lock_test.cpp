#include "util/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/util_drive.h"
#include "util/file_helpers.h"

namespace zolt {
namespace {

using testing::UtilDrive;

TEST(FileLockTest, CompanionNames) {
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

TEST(FileLockTest, TakenAgainOnceReleased) {
  UtilDrive drive;
  drive.write("ZOLT/ZOLT.DAT", "");
  { FileLock lock("C:\\ZOLT\\ZOLT.DAT"); }
  EXPECT_TRUE(file_exists("C:\\ZOLT\\ZOLT.LCK"));
  // A lock still held here would make this wait for ever.
  { FileLock again("C:\\ZOLT\\ZOLT.DAT"); }
}

// A second process asks for the lock while this one holds it and changes
// the file; it must see only the finished change. The child is forked
// before the lock is taken: a forked copy of the holder's descriptor would
// hold the lock as well.
TEST(FileLockTest, AnotherProcessWaitsForTheHolder) {
  UtilDrive drive;
  drive.write("ZOLT/ZOLT.DAT", "1");
  std::string host_file = drive.host_path("ZOLT/ZOLT.DAT");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(2);
    DosView other({{'C', drive.host_path()}});
    auto held = other.lock_file("C:\\ZOLT\\ZOLT.LCK");
    std::ifstream in(host_file);
    std::stringstream text;
    text << in.rdbuf();
    _exit(held.ok() && text.str() == "2" ? 0 : 1);
  }
  close(go[0]);
  auto lock = std::make_unique<FileLock>("C:\\ZOLT\\ZOLT.DAT");
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  // Give the child time to reach its lock request.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  drive.write("ZOLT/ZOLT.DAT", "2");
  lock.reset();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zolt
