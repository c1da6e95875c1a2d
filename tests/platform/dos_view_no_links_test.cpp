// The DOS view's rename on a file system without no-replace renames or hard
// links (the fake refuses both, as FAT through FUSE does): the new name is
// made as an empty file first and the file renamed over it; a refusal that
// says something else is the rename's failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/dos_view.h"
#include "support/case_name.h"
#include "support/refusing_name_links.h"
#include "support/temp_drive.h"

namespace zolt {
namespace {

using testing::RefusingNameLinks;
using testing::TempDrive;

struct Refusal {
  const char* name;
  int rename_error;
  int link_error;
  bool renamed;      // the file took the new name
  int code;          // else the DOS code
  int reason_errno;  // with this errno's reason
};

const Refusal kRefusals[] = {
    {"fat_through_fuse", EINVAL, EPERM, true, 0, 0},
    {"no_calls_at_all", ENOSYS, ENOSYS, true, 0, 0},
    {"not_supported", ENOTSUP, EOPNOTSUPP, true, 0, 0},
    {"link_refused_for_a_cause", EINVAL, EACCES, false, 5, EACCES},
    {"rename_failed_for_a_cause", EIO, 0, false, 31, EIO},
};

class DosViewNoLinksTest : public ::testing::TestWithParam<Refusal> {
 protected:
  void SetUp() override {
    refusing_ = RefusingNameLinks(GetParam().rename_error, GetParam().link_error);
    drive.fs().use_name_links(refusing_);
    drive.write("DOOR/A.TMP", "whole");
  }
  TempDrive drive;
  RefusingNameLinks refusing_;
};

TEST_P(DosViewNoLinksTest, RenamesOntoAFreeName) {
  const Refusal& r = GetParam();
  DosStatus s = drive.fs().rename("C:\\DOOR\\A.TMP", "C:\\DOOR\\B.DAT");
  EXPECT_EQ(s.code, r.code) << s.reason;
  if (r.renamed) {
    EXPECT_EQ(drive.read("DOOR/B.DAT"), "whole");
    EXPECT_FALSE(drive.exists("DOOR/A.TMP"));
  } else {
    EXPECT_EQ(s.reason, std::strerror(r.reason_errno));
    EXPECT_EQ(drive.read("DOOR/A.TMP"), "whole");
    EXPECT_FALSE(drive.exists("DOOR/B.DAT"));
  }
  EXPECT_EQ(refusing_.renames, 1);
  EXPECT_EQ(refusing_.links, r.rename_error == EIO ? 0 : 1);
}

// A name taken before the rename is refused by the look before it; one
// taken as the rename is made, by the exclusive creation of the empty file
// (or, where that is not reached, by the refusal itself).
TEST_P(DosViewNoLinksTest, RefusesATakenName) {
  const Refusal& r = GetParam();
  drive.write("DOOR/B.DAT", "");
  refusing_.meanwhile = [&] { drive.write("DOOR/C.DAT", "made meanwhile"); };
  struct Taken {
    const char* dos;
    int code;
    int reason_errno;
  } taken[] = {
      {"C:\\DOOR\\B.DAT", dos_error::kAccessDenied, EEXIST},
      {"C:\\DOOR\\C.DAT", r.renamed ? dos_error::kAccessDenied : r.code, r.renamed ? EEXIST : r.reason_errno},
  };
  for (const Taken& t : taken) {
    SCOPED_TRACE(t.dos);
    DosStatus s = drive.fs().rename("C:\\DOOR\\A.TMP", t.dos);
    EXPECT_EQ(s.code, t.code);
    EXPECT_EQ(s.reason, std::strerror(t.reason_errno));
    EXPECT_EQ(drive.read("DOOR/A.TMP"), "whole");
  }
  EXPECT_EQ(drive.read("DOOR/B.DAT"), "");
  EXPECT_EQ(drive.read("DOOR/C.DAT"), "made meanwhile");
}

INSTANTIATE_TEST_SUITE_P(Refusals, DosViewNoLinksTest, ::testing::ValuesIn(kRefusals), testing::CaseName());

// The two steps, each failing or killed: a failure between them takes the
// empty file away again; a kill there leaves it, and the file under its old
// name.
TEST(DosViewNoLinksSteps, AFailureBetweenTheStepsLeavesNoEmptyFileAKillDoes) {
  struct Case {
    const char* name;
    bool kill;
    bool empty_left;
  } cases[] = {{"failed", false, false}, {"killed", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDrive drive;
    drive.write("DOOR/A.TMP", "whole");
    const pid_t child = ::fork();
    if (child == 0) {
      RefusingNameLinks refusing;
      DosView own({{'C', drive.system_path()}});
      own.use_name_links(refusing);
      // The rename's first change is the call itself, the second the
      // rename over the empty file.
      own.set_fault_plan(DosView::FaultPlan{2, c.kill, EIO});
      DosStatus s = own.rename("C:\\DOOR\\A.TMP", "C:\\DOOR\\B.DAT");
      ::_exit(s.code == dos_error::kGeneralFailure && own.changes() == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.kill)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(drive.exists("DOOR/B.DAT"), c.empty_left);
    EXPECT_EQ(drive.read("DOOR/B.DAT"), "");
    EXPECT_EQ(drive.read("DOOR/A.TMP"), "whole");
  }
}

}  // namespace
}  // namespace zolt
