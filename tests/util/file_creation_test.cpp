// Making a new shared file on each kind of disk a board can sit on: ext4,
// tmpfs, FAT through FUSE (no no-replace rename, no hard link) and a file
// system whose system calls refuse both (the fake). Two nodes that make the
// same file at once keep everything both did under its lock; a kill or a
// failure at any step leaves no file that a later run takes as whole when
// it is not.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos/dos_view.h"
#include "support/case_name.h"
#include "support/fake_system.h"
#include "support/fault_run.h"
#include "support/refusing_name_links.h"
#include "support/test_disks.h"
#include "support/util_drive.h"
#include "util/dos_file.h"
#include "util/file_lock.h"
#include "util/file_replace.h"
#include "util/program_end.h"
#include "util/shared_utilities.h"

namespace zolt {
namespace {

using testing::DiskKind;

struct Disk {
  const char* name;
  DiskKind kind;
  bool without_links;  // the system calls refuse no-replace renames and links
};

const Disk kDisks[] = {
    {"ext4", DiskKind::Ext4, false},
    {"tmpfs", DiskKind::Tmpfs, false},
    {"tmpfs_without_links", DiskKind::Tmpfs, true},
    {"fat_through_fuse", DiskKind::FatThroughFuse, false},
};

// Whether the disk makes a new name in two steps (an empty file first).
bool two_steps(const Disk& d) { return d.without_links || d.kind == DiskKind::FatThroughFuse; }

class FileCreationTest : public ::testing::TestWithParam<Disk> {
 protected:
  void SetUp() override {
    disk_ = std::make_unique<testing::TestDisk>(GetParam().kind);
    if (!disk_->skip_reason().empty()) GTEST_SKIP() << disk_->skip_reason();
    std::filesystem::create_directory(disk_->root() / "ZOLT");
    system_ = std::make_unique<testing::FakeSystem<>>(DosView::DriveMap{{'C', disk_->root().string()}});
    if (GetParam().without_links) system_->fs().use_name_links(refusing_);
    system_->fs().change_dir("C:\\ZOLT");
    reset_util_layer();
    set_util_system(system_->system);
  }
  void TearDown() override {
    reset_util_layer();
    system_.reset();
    disk_.reset();
  }

  std::string path(const std::string& name) const { return (disk_->root() / "ZOLT" / name).string(); }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  bool temporary_left() const { return testing::replacement_left((disk_->root() / "ZOLT").string()); }
  NameLinks* links() { return GetParam().without_links ? &refusing_ : nullptr; }

  std::unique_ptr<testing::TestDisk> disk_;
  std::unique_ptr<testing::FakeSystem<>> system_;
  testing::RefusingNameLinks refusing_;
};

// What a creation finds and what it leaves. An empty file where bytes are
// to be made is what a creation cut short leaves where the name is made in
// two steps: it is made whole. A file that holds bytes, or an empty one
// where nothing but the name is to be made, is left as it is.
TEST_P(FileCreationTest, MakesAMissingOrEmptyFileWholeAndLeavesAMadeOneAlone) {
  struct Case {
    const char* name;
    bool present;
    const char* there;
    const char* bytes;
    bool made;
    const char* after;
  } cases[] = {
      {"missing", false, "", "HEADER", true, "HEADER"},
      {"missing_and_empty", false, "", "", true, ""},
      {"holds_bytes", true, "OLD", "NEW", false, "OLD"},
      {"empty_left_by_a_cut_creation", true, "", "NEW", true, "NEW"},
      {"empty_and_nothing_to_make", true, "", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("F") + std::to_string(&c - cases) + ".DAT";
    if (c.present) write(name, c.there);
    EXPECT_EQ(create_file_whole(name, c.bytes), c.made);
    EXPECT_TRUE(exists(name));
    EXPECT_EQ(read(name), c.after);
    EXPECT_FALSE(temporary_left());
  }
  if (GetParam().without_links) {
    EXPECT_GT(refusing_.renames, 0);
    EXPECT_GT(refusing_.links, 0);
  }
}

// Two nodes lock the same missing file at about the same moment, each making it
// with its header (the usage file's way), and add their own byte under the
// lock. Whoever made it, the file ends as the header and both bytes: a
// node that came second never puts a file of its own over the first one's.
TEST_P(FileCreationTest, TwoNodesMakingOneFileAtOnceKeepWhatBothAdded) {
  const std::string header(83, 'H');
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = "ZOLT" + std::to_string(round) + ".DAT";
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t nodes[2];
    for (int node = 0; node < 2; ++node) {
      nodes[node] = ::fork();
      if (nodes[node] == 0) {
        ::close(go[1]);
        char start = 0;
        if (::read(go[0], &start, 1) != 1) ::_exit(2);
        // The second node comes a little later each round, so that the
        // rounds meet the first one at each of its steps.
        if (node == 1) ::usleep(static_cast<useconds_t>(round * 40));
        DosView own({{'C', disk_->root().string()}});
        if (links()) own.use_name_links(*links());
        own.change_dir("C:\\ZOLT");
        System child = system_->system;
        child.fs = &own;
        set_util_system(child);
        int code = 0;
        try {
          FileLock lock(name, header);
          DosFile f(name, DosFile::How::ReadWrite);
          f.seek(f.size());
          f.write(std::string(1, static_cast<char>('a' + node)));
          f.close();
        } catch (const ProgramEnd&) {
          code = 1;
        }
        ::_exit(code);
      }
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    ::close(go[1]);
    for (pid_t node : nodes) {
      int status = 0;
      ASSERT_EQ(::waitpid(node, &status, 0), node);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string made = read(name);
    EXPECT_TRUE(made == header + "ab" || made == header + "ba") << made.size() << " bytes: " << made;
  }
  EXPECT_FALSE(temporary_left());
}

// A creation killed, or failing, at each of its changes in turn. A kill
// leaves no file, an empty one (where the name is made in two steps) or the
// whole one; a failure leaves no file or the whole one. The next ordinary
// creation then makes the file whole, wherever the first one stopped.
TEST_P(FileCreationTest, AKillOrAFailureAtEachStepLeavesNoHalfFile) {
  const std::string bytes = "ZOLT's IGMs usage.\r\n";
  for (const testing::Fault& fault : testing::kFaults) {
    bool left_empty = false;
    int64_t k = 1;
    for (;; ++k) {
      SCOPED_TRACE(std::string(fault.name) + " at change " + std::to_string(k));
      ASSERT_LT(k, 30);
      const std::string name = std::string("B") + fault.name[0] + std::to_string(k) + ".ASC";
      const testing::FaultOutcome out = testing::run_with_fault(
          system_->system, disk_->root().string(), "C:\\ZOLT", fault, k,
          [&] { create_file_whole(name, bytes, Durability::BytesOnly); }, links());
      if (!out.fired) break;
      EXPECT_EQ(out.killed, fault.kill);
      if (exists(name)) {
        const std::string there = read(name);
        left_empty = left_empty || there.empty();
        EXPECT_TRUE(there == bytes || (fault.kill && there.empty())) << there;
      }
      create_file_whole(name, bytes, Durability::BytesOnly);
      EXPECT_EQ(read(name), bytes);
    }
    EXPECT_GT(k, 3) << fault.name;
    if (fault.kill) {
      EXPECT_EQ(left_empty, two_steps(GetParam())) << fault.name;
    }
  }
}

// On a file system without no-replace renames or links, another node acts
// just as this one's temporary is about to take the name. A file it made
// (with what it added since) stays as it is; an empty one (its creation
// cut short, or still at work) is made whole by this one.
TEST(FileCreationWithoutLinksTest, AnotherNodeAtTheMomentOfTheRename) {
  struct Case {
    const char* name;
    const char* other;  // what the other node leaves at the name
    bool made;
    const char* after;
  } cases[] = {
      {"made_it_and_added_a_record", "HEADERrecord", false, "HEADERrecord"},
      {"left_it_empty", "", true, "HEADER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::UtilDrive drive;
    drive.make_dir("ZOLT");
    testing::RefusingNameLinks refusing;
    drive.fs().use_name_links(refusing);
    refusing.meanwhile = [&] { drive.write("ZOLT/ZOLT.DAT", c.other); };
    EXPECT_EQ(create_file_whole("C:\\ZOLT\\ZOLT.DAT", "HEADER"), c.made);
    EXPECT_EQ(drive.read("ZOLT/ZOLT.DAT"), c.after);
    EXPECT_FALSE(testing::replacement_left(drive.system_path("ZOLT")));
    EXPECT_EQ(refusing.renames, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, FileCreationTest, ::testing::ValuesIn(kDisks), testing::CaseName());

}  // namespace
}  // namespace zolt
