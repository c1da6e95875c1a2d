#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/util_drive.h"
#include "util/file_replace.h"
#include "util/program_end.h"

namespace zolt {
namespace {

using testing::UtilDrive;

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A small file that only this run reads is written over in place when the
// new bytes are at least as long as the old and fit in a page (one write a
// kill never cuts, no entry changed); otherwise it is replaced whole. Either
// way it holds exactly the new bytes.
TEST(OverwriteSmallFileTest, WritesInPlaceOnlyWhatOneWriteCovers) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    std::string bytes;
    bool in_place;
  };
  const std::string page(kOnePageBytes, 'p');
  const Case cases[] = {
      {"same_length", "1\r\n60\r\n", "1\r\n59\r\n", true},
      {"longer", "1\r\n9\r\n", "1\r\n10\r\n", true},
      {"from_empty", "", "1\r\n", true},
      {"one_whole_page", "old", page, true},
      {"shorter", "1\r\n10\r\n", "1\r\n9\r\n", false},
      {"over_a_page", "old", page + "x", false},
      {"missing", std::nullopt, "1\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UtilDrive drive;
    if (c.before) drive.write("INFO.1", *c.before);
    const ino_t before = inode_of(drive.system_path("INFO.1"));
    const int64_t changes = drive.fs().changes();
    overwrite_small_file("C:\\INFO.1", c.bytes);
    EXPECT_EQ(drive.read("INFO.1"), c.bytes);
    if (c.in_place) {
      EXPECT_EQ(inode_of(drive.system_path("INFO.1")), before) << "replaced, not written over";
      EXPECT_EQ(drive.fs().changes() - changes, 1) << "one write";
    } else if (c.before) {
      EXPECT_NE(inode_of(drive.system_path("INFO.1")), before) << "written over, not replaced";
    }
    EXPECT_FALSE(drive.exists(replacement_name("INFO.1")));
  }
}

// The one write refused (a full disk, a disk error): the file is replaced
// whole instead, and holds the new bytes.
TEST(OverwriteSmallFileTest, ARefusedWriteFallsBackToAWholeReplacement) {
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    UtilDrive drive;
    drive.write("INFO.1", "1\r\n60\r\n");
    drive.fs().set_fault_plan(DosView::FaultPlan{drive.fs().changes() + 1, false, error});
    overwrite_small_file("C:\\INFO.1", "1\r\n59\r\n");
    drive.fs().set_fault_plan({});
    EXPECT_EQ(drive.read("INFO.1"), "1\r\n59\r\n");
  }
}

// A read-only file is refused as the replacement refuses it, and stays.
TEST(OverwriteSmallFileTest, AReadOnlyFileIsARuntimeErrorAndStays) {
  UtilDrive drive;
  drive.write("INFO.1", "1\r\n60\r\n");
  ASSERT_TRUE(drive.fs().set_attributes("INFO.1", dos_attr::kReadOnly).ok());
  EXPECT_THROW(overwrite_small_file("C:\\INFO.1", "1\r\n59\r\n"), ProgramEnd);
  EXPECT_EQ(drive.read("INFO.1"), "1\r\n60\r\n");
}

}  // namespace
}  // namespace zolt
