// The DOS view's failures carry their own cause: only a name that reaches
// nothing gives the codes of an absence (2, 3); any other failure keeps a
// code of its own and the system's words for it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "dos_view_test_io.h"
#include "platform/dos/dos_results.h"
#include "platform/dos/dos_view.h"
#include "support/child_exit.h"
#include "support/temp_drive.h"

namespace zolt {
namespace {

using testing::dos_bytes_of;
using testing::TempDrive;

// errno → the DOS code callers act on, and the reason the messages show.
TEST(DosResultsTest, OnlyAbsencesMapToNotFound) {
  struct Case {
    int err;
    int code;
    const char* reason;
  };
  const Case cases[] = {
      {ENOENT, dos_error::kFileNotFound, "No such file or directory"},
      {ENOTDIR, dos_error::kPathNotFound, "Not a directory"},
      {EMFILE, dos_error::kTooManyOpenFiles, "Too many open files"},
      {ENFILE, dos_error::kTooManyOpenFiles, "Too many open files in system"},
      {EACCES, dos_error::kAccessDenied, "Permission denied"},
      {EROFS, dos_error::kAccessDenied, "Read-only file system"},
      {ENOSPC, dos_error::kDiskFull, "No space left on device"},
      {EDQUOT, dos_error::kDiskFull, "Disk quota exceeded"},
      {EFBIG, dos_error::kDiskFull, "File too large"},
      {ENAMETOOLONG, dos_error::kGeneralFailure, "File name too long"},
      {ELOOP, dos_error::kGeneralFailure, "Too many levels of symbolic links"},
      {EIO, dos_error::kGeneralFailure, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const DosStatus s = dos_results::system_failure(c.err);
    EXPECT_EQ(s.code, c.code);
    EXPECT_EQ(s.reason, c.reason);
  }
}

// Looking at a name through the view: what each kind of failure comes back
// as. The permission case runs in a child as a user the permissions hold
// back (root is not).
TEST(DosViewCausesTest, ALookThatFailsSaysWhy) {
  TempDrive drive;
  drive.write("LORD/INFO.1", "1\r\n");
  drive.write("LORD/SUB/ZT1.BAT", "@echo off\r\n");
  drive.write("FILE", "x");
  std::filesystem::create_symlink("LOOP2", drive.system_path("LOOP1"));
  std::filesystem::create_symlink("LOOP1", drive.system_path("LOOP2"));
  struct Case {
    const char* name;
    const char* dos;
    int code;
    const char* reason;
  };
  const Case cases[] = {
      {"missing", "C:\\LORD\\INFO.2", dos_error::kFileNotFound, "No such file or directory"},
      {"below_a_file", "C:\\FILE\\INFO.1", dos_error::kPathNotFound, "Not a directory"},
      {"a_loop_of_links", "C:\\LOOP1", dos_error::kGeneralFailure, "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosView& fs = drive.fs();
    const DosResult<uint8_t> look = fs.get_attributes(c.dos);
    EXPECT_EQ(look.code, c.code);
    EXPECT_EQ(look.reason, c.reason);
    const DosResult<int> opened = fs.open(c.dos, OpenMode::Read);
    EXPECT_EQ(opened.code, c.code);
    EXPECT_EQ(opened.reason, c.reason);
  }
  std::filesystem::permissions(drive.system_path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
  std::filesystem::permissions(drive.system_path("LORD"), std::filesystem::perms(0666));
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    DosView own({{'C', drive.system_path()}});
    const DosResult<uint8_t> look = own.get_attributes("C:\\LORD\\INFO.1");
    const DosResult<int> opened = own.open("C:\\LORD\\INFO.1", OpenMode::Read);
    const auto found = own.find("C:\\LORD\\SUB\\ZT1.*", dos_attr::kAnyEntry);
    const bool denied = look.code == dos_error::kAccessDenied && look.reason == "Permission denied" &&
                        opened.code == dos_error::kAccessDenied && opened.reason == "Permission denied" &&
                        found.code == dos_error::kAccessDenied && found.reason == "Permission denied";
    _exit(denied ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(testing::wait_child_exit(child, 20000), 0) << "1: not told as permission denied; 2: no other user";
  std::filesystem::permissions(drive.system_path("LORD"), std::filesystem::perms::owner_all);
}

// A write that a file-size limit cuts short says so, in an append (the
// shared log's form, which never writes the rest) as in a plain write.
TEST(DosViewCausesTest, AWriteCutByTheFileSizeLimitSaysFileTooLarge) {
  TempDrive drive;
  drive.write("LOG.TXT", "one\r\n");
  const pid_t child = fork();
  if (child == 0) {
    DosView::ignore_file_size_signal();
    const rlimit limit{8, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    DosView own({{'C', drive.system_path()}});
    int bad = 0;
    for (const OpenMode mode : {OpenMode::Append, OpenMode::ReadWrite}) {
      const DosResult<int> h = own.open("LOG.TXT", mode);
      if (mode == OpenMode::ReadWrite) own.seek(h.value, 5, SeekFrom::Start);
      const DosResult<size_t> w = own.write(h.value, dos_bytes_of("a longer line\r\n"));
      own.close(h.value);
      if (!w.ok() || w.value != 3 || w.reason != "File too large") bad = mode == OpenMode::Append ? 3 : 4;
      std::filesystem::resize_file(drive.system_path("LOG.TXT"), 5);
    }
    _exit(bad);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(testing::wait_child_exit(child, 20000), 0) << "3: the append, 4: the plain write, not told its cause";
}

// The space seam: writes may add so many bytes to the files' lengths; the
// one that would add more takes what fits and fails as a full disk's write
// does, and a write within a file's length needs no room.
TEST(DosViewCausesTest, TheSpaceSeamCutsWritesThatGrowFiles) {
  TempDrive drive;
  DosView& fs = drive.fs();
  drive.write("FILE.TXT", "0123456789");
  fs.set_space_left(4, EDQUOT);
  const DosResult<int> h = fs.open("FILE.TXT", OpenMode::ReadWrite);
  const DosResult<size_t> within = fs.write(h.value, dos_bytes_of("abcdefgh"));
  EXPECT_TRUE(within.ok());
  EXPECT_EQ(within.value, 8u);
  const DosResult<size_t> grows = fs.write(h.value, dos_bytes_of("ijklmnop"));
  EXPECT_TRUE(grows.ok());
  EXPECT_EQ(grows.value, 6u);  // 2 within the length, 4 of room
  EXPECT_EQ(grows.reason, "Disk quota exceeded");
  const DosResult<size_t> none = fs.write(h.value, dos_bytes_of("q"));
  EXPECT_EQ(none.value, 0u);
  EXPECT_EQ(none.reason, "Disk quota exceeded");
  fs.close(h.value);
  fs.set_space_left(-1, 0);
  EXPECT_EQ(drive.read("FILE.TXT"), "abcdefghijklmn");
}

}  // namespace
}  // namespace zolt
