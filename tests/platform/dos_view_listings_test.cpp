// The DOS view's kept directory listings: names found without reading the
// directories again, its own changes seen at once, and other programs'
// changes (made here straight on the system, behind the view's back) never
// hidden or turned into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos_view_test_io.h"
#include "platform/dos/dos_view.h"
#include "support/case_name.h"
#include "support/directory_age.h"
#include "support/temp_drive.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::CaseName;
using testing::dos_bytes_of;
using testing::read_all;
using testing::TempDrive;
using testing::wait_until_unchanged_for;

void create_with(DosView& view, std::string_view dos, std::string_view bytes) {
  DosResult<int> h = view.create(dos);
  ASSERT_TRUE(h.ok()) << dos;
  ASSERT_EQ(view.write(h.value, dos_bytes_of(bytes)).value, bytes.size());
  ASSERT_TRUE(view.close(h.value).ok());
}

// How long a directory has been unchanged when the tests read it as
// settled: twice the short settle margin they give the view.
constexpr int64_t kSettledMs = 60;

// System names in lower case, so that every DOS name (upper case) has to be
// found in a directory's listing rather than by its exact name.
class ListingsTest : public ::testing::Test {
 protected:
  TempDrive drive;
  DosView& view = drive.fs();
};

TEST_F(ListingsTest, ManyLookupsReadEachDirectoryOnce) {
  for (int i = 0; i < 40; ++i) drive.write("door/file" + std::to_string(i) + ".dat", std::to_string(i));
  const int64_t before = view.directory_reads();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) {
      const std::string dos = "C:\\DOOR\\FILE" + std::to_string(i) + ".DAT";
      ASSERT_EQ(view.system_path(dos), drive.system_path("door/file" + std::to_string(i) + ".dat"));
      ASSERT_EQ(read_all(view, dos), std::to_string(i));
    }
  }
  // The drive's root and DOOR, each once, for 240 lookups.
  EXPECT_EQ(view.directory_reads() - before, 2);
}

// A directory whose entries take several reads (long names) is listed
// whole: every name is found, and a missing one is missing, from one read.
TEST_F(ListingsTest, ADirectoryOfManyReadsIsListedWhole) {
  const std::string pad(200, 'x');
  for (int i = 0; i < 600; ++i) drive.write("door/" + pad + std::to_string(i), std::to_string(i));
  drive.write("door/last.txt", "last");
  EXPECT_EQ(view.get_attributes("C:\\DOOR\\NONE.TXT").code, dos_error::kFileNotFound);
  const int64_t before = view.directory_reads();
  for (int i = 0; i < 600; i += 37)
    EXPECT_EQ(read_all(view, "C:\\DOOR\\" + upper_name(pad + std::to_string(i))), std::to_string(i));
  EXPECT_EQ(read_all(view, "C:\\DOOR\\LAST.TXT"), "last");
  EXPECT_EQ(view.directory_reads() - before, 0);
}

TEST_F(ListingsTest, AMissingNameReadsTheDirectoryOnceAndThenSeesANewFile) {
  drive.write("door/a.txt", "a");
  ASSERT_EQ(read_all(view, "C:\\DOOR\\A.TXT"), "a");
  const int64_t before = view.directory_reads();
  EXPECT_EQ(view.get_attributes("C:\\DOOR\\NEW.TXT").code, dos_error::kFileNotFound);
  EXPECT_EQ(view.directory_reads() - before, 1);
  drive.write("door/New.Txt", "made by another node");
  EXPECT_EQ(read_all(view, "C:\\DOOR\\NEW.TXT"), "made by another node");
  EXPECT_EQ(view.directory_reads() - before, 2);
}

// A whole listing answers for a missing name without a read only while the
// directory is unchanged since a read made after its last change had
// settled; anything else reads it again.
struct VouchCase {
  const char* name;
  int64_t settle_ms;  // the view's settle margin; the directory is kSettledMs old when read
  std::function<void(const TempDrive&, DosView&)> change;
  bool found;     // whether C:\DOOR\NEW.TXT is there afterwards
  int64_t reads;  // directory reads of the lookup after the change
};

constexpr int64_t kLongMargin = 3600000;

const VouchCase kVouchCases[] = {
    {"settled_and_unchanged", 30, [](const TempDrive&, DosView&) {}, false, 0},
    {"settled_then_made_behind_in_other_case", 30,
     [](const TempDrive& d, DosView&) { d.write("door/New.Txt", "made by another node"); }, true, 1},
    {"settled_then_other_entry_removed_behind", 30,
     [](const TempDrive& d, DosView&) { fs::remove(d.system_path("door/a.txt")); }, false, 1},
    {"settled_then_changed_by_the_view", 30,
     [](const TempDrive&, DosView& v) { create_with(v, "C:\\DOOR\\B.TXT", "b"); }, false, 1},
    {"read_before_it_settled", kLongMargin, [](const TempDrive&, DosView&) {}, false, 1},
    {"read_before_it_settled_then_made_behind", kLongMargin,
     [](const TempDrive& d, DosView&) { d.write("door/new.txt", "made by another node"); }, true, 1},
};

class VouchTest : public ListingsTest, public ::testing::WithParamInterface<VouchCase> {};

TEST_P(VouchTest, AMissingNameIsReadAgainUnlessTheDirectoryIsAsRead) {
  const VouchCase& c = GetParam();
  drive.write("door/a.txt", "a");
  view.set_listing_settle_ms(c.settle_ms);
  // Older than the short margin (and than any clock tick) when it is read.
  ASSERT_TRUE(wait_until_unchanged_for(drive.system_path("door"), kSettledMs));
  ASSERT_EQ(view.get_attributes("C:\\DOOR\\NEW.TXT").code, dos_error::kFileNotFound);  // DOOR read whole
  c.change(drive, view);
  const int64_t before = view.directory_reads();
  EXPECT_EQ(view.get_attributes("C:\\DOOR\\NEW.TXT").ok(), c.found);
  EXPECT_EQ(view.directory_reads() - before, c.reads);
}

INSTANTIATE_TEST_SUITE_P(Vouch, VouchTest, ::testing::ValuesIn(kVouchCases), CaseName());

TEST_F(ListingsTest, ASearchTakesASettledListingUntilTheDirectoryChanges) {
  drive.write("door/a.txt", "a");
  view.set_listing_settle_ms(30);
  ASSERT_TRUE(wait_until_unchanged_for(drive.system_path("door"), kSettledMs));
  auto names_of = [this] {
    std::vector<std::string> names;
    auto found = view.find("C:\\DOOR\\*.TXT", 0);
    if (found.ok())
      for (const DosDirEntry& e : found.value) names.push_back(e.name);
    return names;
  };
  ASSERT_EQ(names_of(), std::vector<std::string>{"A.TXT"});
  const int64_t before = view.directory_reads();
  EXPECT_EQ(names_of(), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(view.directory_reads() - before, 0);
  drive.write("door/b.txt", "made by another node");
  EXPECT_EQ(names_of(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(view.directory_reads() - before, 1);
}

TEST_F(ListingsTest, ASearchThatAKeptListingWillDoReadsNothingAndSkipsWhatHasGone) {
  drive.write("door/a.txt", "a");
  drive.write("door/b.txt", "b");
  ASSERT_EQ(view.get_attributes("C:\\DOOR\\NEW.TXT").code, dos_error::kFileNotFound);  // DOOR read whole
  fs::remove(drive.system_path("door/a.txt"));
  drive.write("door/c.txt", "made since");
  const int64_t before = view.directory_reads();
  auto found = view.find_kept("C:\\DOOR\\*.TXT", 0);
  ASSERT_TRUE(found.ok());
  std::vector<std::string> names;
  for (const DosDirEntry& e : found.value) names.push_back(e.name);
  EXPECT_EQ(names, std::vector<std::string>{"B.TXT"});
  EXPECT_EQ(view.directory_reads() - before, 0);
  // Without a kept listing it reads the directory (and the root, to find
  // DOOR).
  DosView fresh({{'C', drive.system_path()}});
  auto all = fresh.find_kept("C:\\DOOR\\*.TXT", 0);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value.size(), 2u);
  EXPECT_EQ(fresh.directory_reads(), 2);
}

// A new file made under its name exactly as written, without a read of
// its directory; an existing entry of that name is left alone.
struct CreateNewCase {
  const char* name;
  const char* existing;  // a system file there before (below the root), or nullptr
  const char* dos;       // the name made
  int code;              // 0 or the DOS code
  const char* made;      // the system file that holds the new bytes, or nullptr
  int64_t reads;         // directory reads on the way (the path's directories only)
};

const CreateNewCase kCreateNewCases[] = {
    {"missing", nullptr, "C:\\DOOR\\~Z1.$$$", 0, "door/~Z1.$$$", 0},
    {"exact_name_there", "door/~Z1.$$$", "C:\\DOOR\\~Z1.$$$", dos_error::kFileExists, nullptr, 0},
    {"case_twin_there", "door/~z1.$$$", "C:\\DOOR\\~Z1.$$$", 0, "door/~Z1.$$$", 0},
    {"directory_missing", nullptr, "C:\\NONE\\~Z1.$$$", dos_error::kPathNotFound, nullptr, 1},
};

class CreateNewTest : public ListingsTest, public ::testing::WithParamInterface<CreateNewCase> {};

TEST_P(CreateNewTest, MakesTheNameAsWritten) {
  const CreateNewCase& c = GetParam();
  drive.write("door/other.txt", "o");
  if (c.existing) drive.write(c.existing, "old");
  ASSERT_EQ(read_all(view, "C:\\DOOR\\OTHER.TXT"), "o");
  const int64_t before = view.directory_reads();
  DosResult<int> h = view.create_new(c.dos);
  EXPECT_EQ(h.code, c.code);
  if (h.ok()) {
    ASSERT_EQ(view.write(h.value, dos_bytes_of("new")).value, 3u);
    ASSERT_TRUE(view.close(h.value).ok());
  }
  EXPECT_EQ(view.directory_reads() - before, c.reads);
  if (c.made) {
    EXPECT_EQ(drive.read(c.made), "new");
    EXPECT_EQ(read_all(view, c.dos), "new");  // the view sees its own file at once
    EXPECT_EQ(view.directory_reads() - before, c.reads);
  }
  if (c.existing) {
    EXPECT_EQ(drive.read(c.existing), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(CreateNew, CreateNewTest, ::testing::ValuesIn(kCreateNewCases), CaseName());

// The view's own change, then a lookup that must see it at once.
struct OwnChangeCase {
  const char* name;
  std::function<void(DosView&)> change;
  const char* dos;   // looked up after the change
  const char* path;  // the system name it must reach (below the root)
  bool exists;       // whether the entry is there
  int64_t reads;     // directory reads of two lookups of it
};

const OwnChangeCase kOwnChanges[] = {
    {"created", [](DosView& v) { create_with(v, "C:\\DOOR\\Made.Txt", "m"); }, "c:\\door\\made.txt", "door/Made.Txt",
     true, 0},
    {"renamed_to", [](DosView& v) { ASSERT_TRUE(v.rename("C:\\DOOR\\A.TXT", "C:\\DOOR\\Moved.Txt").ok()); },
     "C:\\DOOR\\MOVED.TXT", "door/Moved.Txt", true, 0},
    // A name gone is a miss: the one reread that every miss makes.
    {"renamed_from", [](DosView& v) { ASSERT_TRUE(v.rename("C:\\DOOR\\A.TXT", "C:\\DOOR\\Moved.Txt").ok()); },
     "C:\\DOOR\\A.TXT", "door/A.TXT", false, 2},
    {"removed", [](DosView& v) { ASSERT_TRUE(v.remove_file("C:\\DOOR\\A.TXT").ok()); }, "C:\\DOOR\\A.TXT", "door/A.TXT",
     false, 2},
    {"replaced_by_its_temporary",
     [](DosView& v) {
       create_with(v, "C:\\DOOR\\~Z1.$$$", "new");
       ASSERT_TRUE(v.replace("C:\\DOOR\\~Z1.$$$", "C:\\DOOR\\A.TXT").ok());
     },
     "C:\\DOOR\\A.TXT", "door/a.txt", true, 0},
    {"temporary_gone_after_replace",
     [](DosView& v) {
       create_with(v, "C:\\DOOR\\~Z1.$$$", "new");
       ASSERT_TRUE(v.replace("C:\\DOOR\\~Z1.$$$", "C:\\DOOR\\A.TXT").ok());
     },
     "C:\\DOOR\\~Z1.$$$", "door/~Z1.$$$", false, 2},
    {"directory_made", [](DosView& v) { ASSERT_TRUE(v.make_dir("C:\\DOOR\\Sub").ok()); }, "C:\\DOOR\\SUB", "door/Sub",
     true, 0},
    // The moved directory's listing goes by its old name: read once anew.
    {"directory_renamed",
     [](DosView& v) {
       ASSERT_TRUE(v.make_dir("C:\\DOOR\\Sub").ok());
       create_with(v, "C:\\DOOR\\SUB\\In.Txt", "i");
       ASSERT_TRUE(v.rename("C:\\DOOR\\SUB", "C:\\DOOR\\Other").ok());
     },
     "C:\\DOOR\\OTHER\\IN.TXT", "door/Other/In.Txt", true, 1},
};

class OwnChangeTest : public ListingsTest, public ::testing::WithParamInterface<OwnChangeCase> {};

TEST_P(OwnChangeTest, ShowsAtOnce) {
  const OwnChangeCase& c = GetParam();
  drive.write("door/a.txt", "a");
  ASSERT_EQ(read_all(view, "C:\\DOOR\\A.TXT"), "a");  // both listings kept whole from here on
  c.change(view);
  const int64_t before = view.directory_reads();
  EXPECT_EQ(view.system_path(c.dos), drive.system_path(c.path));
  EXPECT_EQ(view.get_attributes(c.dos).ok(), c.exists);
  EXPECT_EQ(fs::exists(drive.system_path(c.path)), c.exists);
  EXPECT_EQ(view.directory_reads() - before, c.reads);
}

INSTANTIATE_TEST_SUITE_P(Own, OwnChangeTest, ::testing::ValuesIn(kOwnChanges), CaseName());

// Another node or program changes the directory after the view has kept
// its listing; every call through the DOS name must still do what it
// would have done with nothing kept.
struct BehindCase {
  const char* name;
  std::function<void(const TempDrive&)> change;
  const char* content;  // what the name holds afterwards, or nullptr when it is gone
  int missing_code;     // the code of a call on a gone name
};

const BehindCase kBehindChanges[] = {
    {"removed", [](const TempDrive& d) { fs::remove(d.system_path("door/data.txt")); }, nullptr,
     dos_error::kFileNotFound},
    {"renamed_to_other_case",
     [](const TempDrive& d) { fs::rename(d.system_path("door/data.txt"), d.system_path("door/DATA.TXT")); }, "old", 0},
    {"replaced_by_rename",
     [](const TempDrive& d) {
       d.write("door/~Zff.$$$", "new");
       fs::rename(d.system_path("door/~Zff.$$$"), d.system_path("door/data.txt"));
     },
     "new", 0},
    {"removed_and_made_in_other_case",
     [](const TempDrive& d) {
       fs::remove(d.system_path("door/data.txt"));
       d.write("door/Data.Txt", "new");
     },
     "new", 0},
    {"directory_renamed_and_made_again",
     [](const TempDrive& d) {
       fs::rename(d.system_path("door"), d.system_path("old"));
       d.write("Door/data.txt", "new");
     },
     "new", 0},
    {"directory_removed", [](const TempDrive& d) { fs::remove_all(d.system_path("door")); }, nullptr,
     dos_error::kPathNotFound},
};

// The calls, each on a view that kept the name before the change.
struct Call {
  const char* name;
  // 0 or the DOS code; `content` is what an open read, empty otherwise.
  std::function<int(DosView&, std::string& content)> run;
  bool makes_a_gone_file = false;  // succeeds on a gone file (its directory still there)
};

const Call kCalls[] = {
    {"open",
     [](DosView& v, std::string& content) {
       content = read_all(v, "C:\\DOOR\\DATA.TXT");
       return content.starts_with("<error ") ? std::stoi(content.substr(7)) : 0;
     }},
    {"attributes", [](DosView& v, std::string&) { return v.get_attributes("C:\\DOOR\\DATA.TXT").code; }},
    {"lock",
     [](DosView& v, std::string&) {
       DosResult<int> l = v.lock_file("C:\\DOOR\\DATA.TXT");
       if (l.ok()) v.unlock_file(l.value);
       return l.code;
     }},
    {"remove", [](DosView& v, std::string&) { return v.remove_file("C:\\DOOR\\DATA.TXT").code; }},
    {"rename", [](DosView& v, std::string&) { return v.rename("C:\\DOOR\\DATA.TXT", "C:\\DOOR\\MOVED.TXT").code; }},
    {"replace_onto",
     [](DosView& v, std::string&) {
       DosResult<int> h = v.create("C:\\DOOR\\~Z1.$$$");
       if (!h.ok()) return h.code;
       v.close(h.value);
       return v.replace("C:\\DOOR\\~Z1.$$$", "C:\\DOOR\\DATA.TXT").code;
     },
     true},
};

class BehindTest : public ListingsTest, public ::testing::WithParamInterface<std::tuple<BehindCase, Call>> {};

TEST_P(BehindTest, CallsThroughTheKeptNameStillWork) {
  const auto& [c, call] = GetParam();
  drive.write("door/data.txt", "old");
  ASSERT_EQ(read_all(view, "C:\\DOOR\\DATA.TXT"), "old");  // kept: root and DOOR
  c.change(drive);
  std::string content;
  const int code = call.run(view, content);
  const bool gone = c.content == nullptr;
  const bool made = call.makes_a_gone_file && c.missing_code == dos_error::kFileNotFound;
  EXPECT_EQ(code, gone && !made ? c.missing_code : 0);
  if (!gone && std::string_view(call.name) == "open") {
    EXPECT_EQ(content, c.content);
  }
  // Whatever the call did, a view that keeps nothing sees the same.
  DosView fresh({{'C', drive.system_path()}});
  EXPECT_EQ(read_all(view, "C:\\DOOR\\DATA.TXT"), read_all(fresh, "C:\\DOOR\\DATA.TXT"));
  EXPECT_EQ(read_all(view, "C:\\DOOR\\MOVED.TXT"), read_all(fresh, "C:\\DOOR\\MOVED.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Behind, BehindTest,
                         ::testing::Combine(::testing::ValuesIn(kBehindChanges), ::testing::ValuesIn(kCalls)),
                         CaseName());

TEST_F(ListingsTest, ASecondViewSeesTheFirstOnesChanges) {
  drive.write("door/a.txt", "a");
  DosView other({{'C', drive.system_path()}});
  ASSERT_EQ(read_all(view, "C:\\DOOR\\A.TXT"), "a");
  ASSERT_EQ(read_all(other, "C:\\DOOR\\A.TXT"), "a");
  create_with(other, "C:\\DOOR\\B.TXT", "b");
  ASSERT_TRUE(other.remove_file("C:\\DOOR\\A.TXT").ok());
  EXPECT_EQ(read_all(view, "C:\\DOOR\\B.TXT"), "b");
  EXPECT_EQ(view.get_attributes("C:\\DOOR\\A.TXT").code, dos_error::kFileNotFound);
  // A search always reads the directory as it is.
  create_with(other, "C:\\DOOR\\C.TXT", "c");
  auto found = view.find("C:\\DOOR\\*.TXT", 0);
  ASSERT_TRUE(found.ok());
  std::vector<std::string> names;
  for (const DosDirEntry& e : found.value) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B.TXT", "C.TXT"}));
}

TEST_F(ListingsTest, ExactNameStillWinsOverACaseTwinInTheListing) {
  drive.write("door/readme.txt", "lower");
  drive.write("door/README.TXT", "upper");
  drive.write("door/ReadMe.Txt", "mixed");
  ASSERT_EQ(read_all(view, "C:\\DOOR\\Readme.TXT"), "upper");  // no exact match: first in byte order
  EXPECT_EQ(read_all(view, "C:\\DOOR\\readme.txt"), "lower");
  EXPECT_EQ(read_all(view, "C:\\DOOR\\ReadMe.Txt"), "mixed");
  ASSERT_TRUE(view.remove_file("C:\\DOOR\\README.TXT").ok());
  EXPECT_EQ(read_all(view, "C:\\DOOR\\Readme.TXT"), "mixed");
}

}  // namespace
}  // namespace zolt
