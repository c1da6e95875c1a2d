/*
 * Checks the DOS batch file that write_batch_loop produces for several pairs of LORD and hub
 * directories. The fixture builds the working names once; each case then writes the loop over an
 * earlier file and compares the whole result, the console lines and the absence of a temporary.
 * The output is read from DOORS/ZOLT in each case, even where the hub directory given is on
 * another drive.
 */
#include "install/batch_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/install_drive.h"
#include "registry/working_files.h"

namespace zolt {
namespace {

using testing::crlf;
using testing::InstallTest;
using testing::Lines;

class BatchLoopTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    build_working_names("C:\\LORD\\", "C:\\DOORS\\ZOLT", "", 1);
  }
};

TEST_F(BatchLoopTest, LinesForWhereTheHubAndLordAre) {
  struct Case {
    const char* what;
    const char* host_dir;
    const char* hub_dir;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"one drive, two directories",
       "C:\\LORD\\",
       "C:\\DOORS\\ZOLT\\",
       {"@ECHO OFF", ":ZOLT", "  CD\\DOORS\\ZOLT", "  ZOLT.EXE /N%1 /P%2", "  CD\\LORD", "  IF ERRORLEVEL 1 GOTO RUN",
        "  GOTO END", ":RUN", "  CALL ZT%1.BAT", "  GOTO ZOLT", ":END"}},
      {"two drives, the same directory",
       "C:\\LORD\\",
       "D:\\LORD\\",
       {"@ECHO OFF", ":ZOLT", "  D:", "  ZOLT.EXE /N%1 /P%2", "  C:", "  IF ERRORLEVEL 1 GOTO RUN", "  GOTO END",
        ":RUN", "  CALL ZT%1.BAT", "  GOTO ZOLT", ":END"}},
      {"one directory",
       "C:\\LORD\\",
       "C:\\LORD\\",
       {"@ECHO OFF", ":ZOLT", "  ZOLT.EXE /N%1 /P%2", "  IF ERRORLEVEL 1 GOTO RUN", "  GOTO END", ":RUN",
        "  CALL ZT%1.BAT", "  GOTO ZOLT", ":END"}},
      {"two drives, two directories",
       "C:\\LORD\\",
       "D:\\ZOLT\\",
       {"@ECHO OFF", ":ZOLT", "  D:", "  CD\\ZOLT", "  ZOLT.EXE /N%1 /P%2", "  C:", "  CD\\LORD",
        "  IF ERRORLEVEL 1 GOTO RUN", "  GOTO END", ":RUN", "  CALL ZT%1.BAT", "  GOTO ZOLT", ":END"}},
      {"directories without trailing backslash",
       "C:\\LORD",
       "C:\\LORD\\",
       {"@ECHO OFF", ":ZOLT", "  ZOLT.EXE /N%1 /P%2", "  IF ERRORLEVEL 1 GOTO RUN", "  GOTO END", ":RUN",
        "  CALL ZT%1.BAT", "  GOTO ZOLT", ":END"}},
      // CD alone would only show the directory: the root is named.
      {"the hub at the root of the drive",
       "C:\\LORD\\",
       "C:\\",
       {"@ECHO OFF", ":ZOLT", "  CD\\", "  ZOLT.EXE /N%1 /P%2", "  CD\\LORD", "  IF ERRORLEVEL 1 GOTO RUN",
        "  GOTO END", ":RUN", "  CALL ZT%1.BAT", "  GOTO ZOLT", ":END"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // At over 400 bytes the old file is longer than the loops expected here, so an overwrite that
    // did not cut it would leave a tail and fail the exact comparison.
    drive.write("DOORS/ZOLT/ZOLT.BAT", "an earlier loop, longer than the new one " + std::string(400, 'x'));
    // Console lines pile up over the cases, so each case looks past those of the one before.
    const size_t before = drive.front.lines.size();
    write_batch_loop(c.host_dir, c.hub_dir);
    EXPECT_EQ(drive.read("DOORS/ZOLT/ZOLT.BAT"), crlf(c.lines));
    EXPECT_EQ(console_since(before),
              (Lines{"Creating ZOLT.BAT file!", "If you use NOVELL or LANtastic you may need to edit ZOLT.BAT",
                     "for your particular machine."}));
    EXPECT_FALSE(drive.exists("DOORS/ZOLT/ZOLT.$$$"));
  }
}

}  // namespace
}  // namespace zolt
