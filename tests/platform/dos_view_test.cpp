/*
 * Runs DosView over a real temporary directory and checks both sides of each operation: the DOS
 * result the view returns and what the system's files then look like. Paths go in as DOS spellings
 * and are resolved against a drive map and a current directory kept per drive, and the result is
 * compared with the file that TempDrive reads or writes directly. Many tests walk a table of cases
 * on one view, so handles, current directories and the count of changes carry over from case to
 * case and have to be put back or read afresh. Tests that need another drive map, a second node or
 * a process to kill build their own DosView over the same directory.
 */
#include "platform/dos/dos_view.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos_view_test_io.h"
#include "support/temp_drive.h"

namespace zolt {
namespace {

using testing::dos_bytes_of;
using testing::read_all;
using testing::TempDrive;

// Keeps the order of the entries, so comparing its result with a list checks the sorting of a
// search as well as its contents.
std::vector<std::string> names_of(const std::vector<DosDirEntry>& entries) {
  std::vector<std::string> names;
  for (const DosDirEntry& e : entries) names.push_back(e.name);
  return names;
}

class DosViewTest : public ::testing::Test {
 protected:
  TempDrive drive;
  // Refers to the view inside drive, so it has to stay declared after it: members are initialised
  // in declaration order.
  DosView& fs = drive.fs();
};

// A component is matched by exact spelling first, then without case, and is kept as typed when
// nothing matches. Among case twins byte order decides: README.TXT comes before Readme.txt because
// 'E' (0x45) is less than 'e' (0x65).
TEST_F(DosViewTest, LooksUpEachComponentWithoutCaseExactCaseFirst) {
  drive.write("Door/Readme.txt", "mixed");
  drive.write("Door/README.TXT", "upper");
  drive.write("Door/other.Dat", "other");
  drive.make_dir("Games");
  struct Case {
    const char* dos;
    const char* path;  // below the drive's root
  };
  const std::vector<Case> cases = {
      {"C:\\DOOR\\README.TXT", "Door/README.TXT"},
      {"C:\\door\\Readme.txt", "Door/Readme.txt"},
      {"C:\\DOOR\\readme.TXT", "Door/README.TXT"},  // no exact match: first in byte order
      {"C:\\DOOR\\OTHER.DAT", "Door/other.Dat"},
      {"C:\\DOOR\\NEW\\FILE.TXT", "Door/NEW/FILE.TXT"},  // new names as written
      {"c:\\games\\Lord", "Games/Lord"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(fs.system_path(c.dos), drive.system_path(c.path));
  }
  // Opening follows the same choice as system_path. No file is spelled readme.txt here, so the
  // first twin in byte order is read; the next line names the other twin exactly and gets that
  // one.
  EXPECT_EQ(read_all(fs, "c:\\door\\readme.txt"), "upper");
  EXPECT_EQ(read_all(fs, "C:\\DOOR\\Readme.txt"), "mixed");
}

TEST_F(DosViewTest, TakesBothSeparatorsAndResolvesDots) {
  drive.write("Door/FILE.TXT", "x");
  // The spellings without a leading separator work because the current directory is the root. A
  // ".." at the root stays there, a doubled separator counts once, and SUB does not exist, so
  // "SUB\.." has to be removed from the text without looking for the directory.
  const std::vector<std::string> spellings = {
      "C:\\DOOR\\FILE.TXT", "C:/DOOR/FILE.TXT", "C:\\DOOR/FILE.TXT",        "\\DOOR\\FILE.TXT",
      "door/file.txt",      "C:DOOR\\FILE.TXT", "C:\\..\\DOOR\\\\FILE.TXT", "C:\\DOOR\\.\\SUB\\..\\FILE.TXT",
  };
  for (const std::string& s : spellings) {
    SCOPED_TRACE(s);
    // full_path upper-cases the name, while system_path gives the case found on disk.
    EXPECT_EQ(fs.full_path(s), "C:\\DOOR\\FILE.TXT");
    EXPECT_EQ(fs.system_path(s), drive.system_path("Door/FILE.TXT"));
  }
}

TEST(DosViewDriveMap, ParsesTheDriveVariable) {
  struct Case {
    const char* text;
    DosView::DriveMap expected;
  };
  // Blanks around an entry are dropped and letters are upper-cased. An entry is skipped, without
  // spoiling the others, when it has no '=', when its drive is not a letter or when its path is
  // empty. A letter given twice keeps the last path.
  const std::vector<Case> cases = {
      {"C=/srv/bbs;D=/mnt/games", {{'C', "/srv/bbs"}, {'D', "/mnt/games"}}},
      {" c=/x ; d=/y ", {{'C', "/x"}, {'D', "/y"}}},
      {"C=/a;bogus;1=/b;E=;;F:/c", {{'C', "/a"}}},
      {"C=/a;C=/b", {{'C', "/b"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DosView::parse_drive_map(c.text), c.expected);
  }
}

TEST(DosViewDriveMap, WithoutCDriveTheSystemRootIsC) {
  // Mapping C: to the system root when it is not given means a view has a C: drive even with an
  // empty map, so C: can be the current drive from the start.
  DosView view;
  EXPECT_EQ(view.drives().at('C'), "/");
  EXPECT_EQ(view.dos_name("/srv/lord"), "C:\\SRV\\LORD");
  EXPECT_EQ(view.dos_name("/"), "C:\\");
  EXPECT_EQ(view.system_path("C:\\"), "/");

  TempDrive drive;
  drive.make_dir("Door");
  // The temporary directory is now reachable through both drives, as C: is the whole system. The
  // D: path is the longer prefix, so the DOS name comes out on D:.
  DosView only_d({{'D', drive.system_path()}});
  EXPECT_EQ(only_d.drives().at('C'), "/");
  // The upper-cased DOS name leads back to the same system directory.
  std::optional<std::string> dos = only_d.dos_name(drive.system_path("Door"));
  // Has to stop the test here, since the next lines dereference the optional.
  ASSERT_TRUE(dos.has_value());
  EXPECT_EQ(*dos, "D:\\DOOR");
  EXPECT_EQ(only_d.system_path(*dos), drive.system_path("Door"));
}

TEST(DosViewDriveMap, DosNameTakesTheLongestDrivePrefix) {
  TempDrive drive;
  std::string root = drive.system_path();
  // The lower-case letter and the trailing slash are both deliberate parts of the case: E: ends up
  // with the same path as D:, so the two prefixes are equally long and the letter has to decide.
  DosView view({{'C', root}, {'D', root + "/games"}, {'e', root + "/games/"}});
  EXPECT_EQ(view.dos_name(root + "/games/lord/x.dat"), "D:\\LORD\\X.DAT");  // D: and E: tie: first letter
  // A prefix counts only at a component boundary. Compared as plain text, "/gamesx" would start
  // with "/games" and wrongly land on D:.
  EXPECT_EQ(view.dos_name(root + "/gamesx"), "C:\\GAMESX");
  // Dots are resolved before the prefix is looked for, so "/a/../b" is simply "/b" below the root
  // of C:.
  EXPECT_EQ(view.dos_name(root + "/a/../b"), "C:\\B");
  EXPECT_EQ(view.dos_name(root), "C:\\");
  EXPECT_EQ(view.dos_name("/etc"), std::nullopt);
  // An unmapped drive has no system path, yet full_path still gives its DOS name, so a result from
  // full_path does not prove that the drive exists.
  EXPECT_EQ(view.system_path("Q:\\X"), std::nullopt);
  EXPECT_EQ(view.full_path("q:\\x"), "Q:\\X");
}

// The results fit a comparison of eight name and three extension positions, short parts filled
// with blanks. '?' takes a character or a blank, so FO?.TXT matches FO.TXT, but ?OO.TXT does not
// match OO.TXT: its third position wants an O and finds a blank. '*' fills the rest of its part,
// so the X in F*X.TXT is ignored. A pattern without an extension wants a blank one, so "*" misses
// FOO.TXT.
TEST(DosViewWildcards, MatchesByDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const std::vector<Case> cases = {
      {"*.*", "FOO.TXT", true},
      {"*.*", "FOO", true},
      {"*", "FOO", true},
      {"*", "FOO.TXT", false},
      {"*.", "FOO", true},
      {"*.", "FOO.TXT", false},
      {"*.TXT", "FOO.TXT", true},
      {"*.TXT", "FOO.DAT", false},
      {"F?O.TXT", "FOO.TXT", true},
      {"FO?.TXT", "FO.TXT", true},
      {"?OO.TXT", "OO.TXT", false},
      {"F*.T*", "FOO.TXT", true},
      {"F*X.TXT", "FOO.TXT", true},
      {"foo.txt", "FOO.TXT", true},
      {"ZT?.BAT", "ZT1.BAT", true},
      {"ZT?.BAT", "ZT12.BAT", false},
      {"ZT??.BAT", "ZT1.BAT", true},
      {"*.T", "FOO.TXT", false},
      {"*.T??", "FOO.TXT", true},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},
      {"FOO", "FOO.TXT", false},
      {"FOO.TXT", "FOO.TX", false},
      {"????????.???", "A.B", true},
      {"*.?", "A", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(DosView::wildcard_match(c.pattern, c.name), c.match);
  }
}

// One to eight characters, then optionally a dot and one to three more, in either case. A leading,
// trailing or second dot fails, as do blanks, '+', ';' and bytes outside ASCII. Find leaves out
// files whose names break these rules.
TEST(DosViewWildcards, ValidShortNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"FOO.TXT", true},      {"foo.txt", true},   {"ABCDEFGH.ABC", true},
      {"3RDPARTY.DAT", true}, {"ZOL-T.BAT", true}, {"A", true},
      {"ABCDEFGHI", false},   {"A.ABCD", false},   {"A.B.C", false},
      {".profile", false},    {"FOO.", false},     {"MY FILE", false},
      {"A+B", false},         {"A;B", false},      {"", false},
      {"caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosView::valid_short_name(c.name), c.valid);
  }
}

// Nine files are made but five are listed: LongFileName.txt, x.y.z and .hidden are no short names,
// and a.txt and A.TXT share one DOS name.
TEST_F(DosViewTest, FindReturnsSortedShortNamesAndDirectoriesOnlyWhenAsked) {
  for (const char* f : {"b.txt", "A.TXT", "a.txt", "c.dat", "LongFileName.txt", "x.y.z", ".hidden", "NOEXT"})
    drive.write(f, "1234");
  drive.make_dir("SUB");
  drive.make_dir("sub2.d");
  drive.write("RO.TXT", "r");
  ASSERT_TRUE(fs.set_attributes("RO.TXT", dos_attr::kReadOnly).ok());

  const uint8_t files = dos_attr::kReadOnly | dos_attr::kArchive;
  auto all_files = fs.find("*.*", files);
  ASSERT_TRUE(all_files.ok());
  EXPECT_EQ(names_of(all_files.value), (std::vector<std::string>{"A.TXT", "B.TXT", "C.DAT", "NOEXT", "RO.TXT"}));
  // The entry shows the DOS name, but system_name tells which of the twins it stands for.
  EXPECT_EQ(all_files.value[0].system_name, "A.TXT");  // exact upper case wins over a.txt
  EXPECT_EQ(all_files.value[1].system_name, "b.txt");
  EXPECT_EQ(all_files.value[0].size, 4);
  // Index 4 is RO.TXT; the archive bit stays set beside read-only.
  EXPECT_EQ(all_files.value[4].attributes, dos_attr::kReadOnly | dos_attr::kArchive);

  auto with_dirs = fs.find("C:\\*.*", dos_attr::kAnyEntry);
  ASSERT_TRUE(with_dirs.ok());
  EXPECT_EQ(names_of(with_dirs.value),
            (std::vector<std::string>{"A.TXT", "B.TXT", "C.DAT", "NOEXT", "RO.TXT", "SUB", "SUB2.D"}));
  // Index 5 is SUB, the first directory, since directories are sorted among the files by name and
  // not put before them.
  EXPECT_EQ(with_dirs.value[5].attributes, dos_attr::kDirectory);

  auto no_ext = fs.find("*", dos_attr::kAnyEntry);
  EXPECT_EQ(names_of(no_ext.value), (std::vector<std::string>{"NOEXT", "SUB"}));
  // A mask of 0 still lists ordinary and read-only files, RO.TXT among them. The mask is what lets
  // directories in.
  EXPECT_EQ(names_of(fs.find("/*.TXT", 0).value), (std::vector<std::string>{"A.TXT", "B.TXT", "RO.TXT"}));

  // An existing directory with no match and a missing directory give different codes. A path that
  // ends at the root has no name to search for and counts as no match.
  EXPECT_EQ(fs.find("*.XYZ", files).code, dos_error::kNoMoreFiles);
  EXPECT_EQ(fs.find("C:\\NODIR\\*.*", files).code, dos_error::kPathNotFound);
  EXPECT_EQ(fs.find("C:\\", files).code, dos_error::kNoMoreFiles);
}

// Neither twin is spelled B.TXT, so both calls must fall back to byte order, where 'B' (0x42)
// precedes 'b' (0x62). If they chose differently, a program would see one file's size in the
// listing and then open the other.
TEST_F(DosViewTest, FindAndLookupAgreeOnCaseTwins) {
  drive.write("Dup/b.TXT", "lower");
  drive.write("Dup/B.txt", "upper");
  auto found = fs.find("C:\\DUP\\B.*", dos_attr::kArchive);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found.value.size(), 1u);
  EXPECT_EQ(found.value[0].system_name, "B.txt");
  EXPECT_EQ(fs.system_path("C:\\DUP\\B.TXT"), drive.system_path("Dup/B.txt"));
}

TEST_F(DosViewTest, KeepsOneCurrentDirectoryPerDrive) {
  drive.make_dir("Door");
  drive.make_dir("d/Games/Lord");
  drive.write("d/Games/FILE.TXT", "x");
  // The root of D: is a directory below the root of C:, so the same files have names on both
  // drives, while each drive keeps its own current directory.
  DosView view({{'C', drive.system_path()}, {'D', drive.system_path("d")}});

  EXPECT_EQ(view.current_dir(), "C:\\");
  ASSERT_TRUE(view.change_dir("door").ok());
  EXPECT_EQ(view.current_dir(), "C:\\DOOR");
  EXPECT_EQ(view.system_path("X.DAT"), drive.system_path("Door/X.DAT"));

  ASSERT_TRUE(view.change_dir("D:\\GAMES").ok());
  EXPECT_EQ(view.current_drive(), 'C');  // changing D:'s directory keeps the drive
  EXPECT_EQ(view.current_dir('D'), "D:\\GAMES");

  struct Case {
    const char* dos;
    const char* full;
  };
  // A relative path starts at the current directory of the drive it names, or of the current drive
  // when it names none. With C: current, D:LORD\X.DAT still begins at D:\GAMES. A bare "C:" means
  // that drive's current directory, not its root.
  const std::vector<Case> cases = {
      {"FILE", "C:\\DOOR\\FILE"},
      {"..\\FILE", "C:\\FILE"},
      {"..\\..\\FILE", "C:\\FILE"},
      {".", "C:\\DOOR"},
      {"D:LORD\\X.DAT", "D:\\GAMES\\LORD\\X.DAT"},
      {"D:..", "D:\\"},
      {"D:\\X", "D:\\X"},
      {"C:", "C:\\DOOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(view.full_path(c.dos), c.full);
  }
  EXPECT_EQ(read_all(view, "D:file.txt"), "x");

  ASSERT_TRUE(view.set_drive('d').ok());
  EXPECT_EQ(view.current_dir(), "D:\\GAMES");
  EXPECT_EQ(view.full_path("LORD"), "D:\\GAMES\\LORD");
  EXPECT_EQ(view.current_dir('C'), "C:\\DOOR");

  // Each of these failures has to leave the directories as they were, which the last two checks
  // confirm. FILE.TXT exists but is a file, so entering it is a path not found as well.
  EXPECT_EQ(view.set_drive('Q').code, dos_error::kInvalidDrive);
  EXPECT_EQ(view.change_dir("C:\\NOPE").code, dos_error::kPathNotFound);
  EXPECT_EQ(view.change_dir("D:\\GAMES\\FILE.TXT").code, dos_error::kPathNotFound);
  EXPECT_EQ(view.current_dir('C'), "C:\\DOOR");
  EXPECT_EQ(view.current_dir('D'), "D:\\GAMES");
}

// Turns a system directory into its DOS name and makes that the current directory. A directory
// that is missing, or that lies outside the mapped drives, gives false and leaves the current
// directory alone.
TEST_F(DosViewTest, EntersTheSystemDirectoryItIsStartedIn) {
  drive.make_dir("Bbs/Node1");
  EXPECT_TRUE(fs.enter_system_dir(drive.system_path("Bbs/Node1")));
  EXPECT_EQ(fs.current_dir(), "C:\\BBS\\NODE1");
  EXPECT_EQ(fs.system_path("X"), drive.system_path("Bbs/Node1/X"));
  EXPECT_FALSE(fs.enter_system_dir(drive.system_path("Missing")));
  EXPECT_FALSE(fs.enter_system_dir("/etc"));
  EXPECT_EQ(fs.current_dir(), "C:\\BBS\\NODE1");
}

TEST_F(DosViewTest, ReadOnlyMeansNoWritePermissionForAnyone) {
  drive.write("LOCKED.DAT", "keep");
  ASSERT_TRUE(fs.set_attributes("locked.dat", dos_attr::kReadOnly).ok());
  namespace sfs = std::filesystem;
  sfs::perms p = sfs::status(drive.system_path("LOCKED.DAT")).permissions();
  // Clearing only the owner's bit would not be enough: the attribute stands for all three write
  // bits being off.
  EXPECT_EQ(p & (sfs::perms::owner_write | sfs::perms::group_write | sfs::perms::others_write), sfs::perms::none);
  EXPECT_EQ(fs.get_attributes("LOCKED.DAT").value, dos_attr::kReadOnly | dos_attr::kArchive);

  // Refused even where the system would let this process write (root).
  EXPECT_EQ(fs.open("LOCKED.DAT", OpenMode::Write).code, dos_error::kAccessDenied);
  // ReadWrite is refused like Write, and create is refused too because it would empty the file.
  // Reading still works, and the contents read below show that none of the refused calls touched
  // them.
  EXPECT_EQ(fs.open("LOCKED.DAT", OpenMode::ReadWrite).code, dos_error::kAccessDenied);
  EXPECT_EQ(fs.create("LOCKED.DAT").code, dos_error::kAccessDenied);
  EXPECT_EQ(fs.remove_file("LOCKED.DAT").code, dos_error::kAccessDenied);
  EXPECT_FALSE(fs.remove_file("LOCKED.DAT").reason.empty());
  EXPECT_EQ(read_all(fs, "LOCKED.DAT"), "keep");

  // Setting 0 gives the write permission back, so the open for writing that was refused above now
  // succeeds. The archive bit is reported although it was not asked for.
  ASSERT_TRUE(fs.set_attributes("LOCKED.DAT", 0).ok());
  EXPECT_EQ(fs.get_attributes("LOCKED.DAT").value, dos_attr::kArchive);
  DosResult<int> h = fs.open("LOCKED.DAT", OpenMode::Write);
  ASSERT_TRUE(h.ok());
  EXPECT_TRUE(fs.close(h.value).ok());
  // The directory bit describes what an entry is, so it cannot be set on a file.
  EXPECT_EQ(fs.set_attributes("LOCKED.DAT", dos_attr::kDirectory).code, dos_error::kAccessDenied);
}

TEST_F(DosViewTest, AttributesOfDirectoriesAndHiddenNames) {
  drive.make_dir("SUB");
  drive.write(".secret", "s");
  EXPECT_EQ(fs.get_attributes("SUB").value, dos_attr::kDirectory);
  EXPECT_EQ(fs.get_attributes("C:\\").value, dos_attr::kDirectory);
  // Hidden comes from the leading dot of the system name. Such a file can be looked up by name
  // although a search for short names does not list it.
  EXPECT_EQ(fs.get_attributes(".SECRET").value, dos_attr::kHidden | dos_attr::kArchive);
  // A missing last component is a file not found; a missing directory before it is a path not
  // found.
  EXPECT_EQ(fs.get_attributes("MISSING").code, dos_error::kFileNotFound);
  EXPECT_EQ(fs.get_attributes("NODIR\\MISSING").code, dos_error::kPathNotFound);
}

TEST_F(DosViewTest, ReadsWritesSeeksAndTruncates) {
  DosResult<int> h = fs.create("C:\\NEW.DAT");
  ASSERT_TRUE(h.ok());
  EXPECT_GE(h.value, DosView::kFirstHandle);
  EXPECT_EQ(fs.write(h.value, dos_bytes_of("hello world")).value, 11u);
  EXPECT_EQ(fs.size(h.value).value, 11);
  // Byte 6 is the 'w' of "world", so reading three bytes gives "wor" and leaves the position at 9.
  EXPECT_EQ(fs.seek(h.value, 6, SeekFrom::Start).value, 6);
  std::array<uint8_t, 3> buf{};
  EXPECT_EQ(fs.read(h.value, buf).value, 3u);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "wor");
  // Counted back from the end: 11 - 2 = 9, which leaves two bytes for a buffer of three.
  EXPECT_EQ(fs.seek(h.value, -2, SeekFrom::End).value, 9);
  EXPECT_EQ(fs.read(h.value, buf).value, 2u);  // short only at the end of the file
  EXPECT_EQ(fs.seek(h.value, 5, SeekFrom::Start).value, 5);
  // Takes no length: the file is cut at the current position, here 5, which keeps "hello".
  ASSERT_TRUE(fs.truncate(h.value).ok());
  EXPECT_TRUE(fs.close(h.value).ok());
  EXPECT_EQ(drive.read("NEW.DAT"), "hello");
  // A create truncates an existing file.
  DosResult<int> again = fs.create("new.dat");
  ASSERT_TRUE(again.ok());
  fs.close(again.value);
  EXPECT_EQ(drive.read("NEW.DAT"), "");
}

// The operations share one view and run in order, so each closes the handles it opens and leaves
// the current directory where it was. The codes are written as numbers, so a changed constant in
// dos_error would show up here.
TEST_F(DosViewTest, FailuresGiveDosErrorCodes) {
  drive.write("FILE.TXT", "x");
  drive.write("OTHER.TXT", "y");
  drive.write("FULL/INSIDE.TXT", "z");
  drive.make_dir("EMPTY");
  drive.make_dir("d");
  struct Case {
    const char* what;
    std::function<int(DosView&)> op;
    int code;
  };
  const std::vector<Case> cases = {
      {"open missing file", [](DosView& v) { return v.open("NOFILE.TXT", OpenMode::Read).code; }, 2},
      {"open in missing dir", [](DosView& v) { return v.open("NODIR\\F.TXT", OpenMode::Read).code; }, 3},
      {"open through a file", [](DosView& v) { return v.open("FILE.TXT\\F", OpenMode::Read).code; }, 3},
      {"open a directory", [](DosView& v) { return v.open("EMPTY", OpenMode::Read).code; }, 5},
      {"open with wildcard", [](DosView& v) { return v.open("*.TXT", OpenMode::Read).code; }, 3},
      {"open unmapped drive", [](DosView& v) { return v.open("Q:\\F", OpenMode::Read).code; }, 3},
      {"create in missing dir", [](DosView& v) { return v.create("NODIR\\F.TXT").code; }, 3},
      {"create over directory", [](DosView& v) { return v.create("EMPTY").code; }, 5},
      {"read bad handle",
       [](DosView& v) {
         std::array<uint8_t, 1> b{};
         return v.read(42, b).code;
       },
       6},
      {"close unused handle", [](DosView& v) { return v.close(DosView::kFirstHandle + 3).code; }, 6},
      {"write on read handle",
       [](DosView& v) {
         // The file itself could be written; it is the mode of the handle that refuses. The handle
         // is closed before the code is returned so that it does not stay in use for the later
         // cases.
         int h = v.open("FILE.TXT", OpenMode::Read).value;
         int code = v.write(h, dos_bytes_of("no")).code;
         v.close(h);
         return code;
       },
       5},
      {"read on write handle",
       [](DosView& v) {
         // Opening for writing, unlike create, does not empty the file, which the final check of
         // FILE.TXT relies on.
         int h = v.open("FILE.TXT", OpenMode::Write).value;
         std::array<uint8_t, 1> b{};
         int code = v.read(h, b).code;
         v.close(h);
         return code;
       },
       5},
      {"seek before start",
       [](DosView& v) {
         int h = v.open("FILE.TXT", OpenMode::Read).value;
         int code = v.seek(h, -5, SeekFrom::Start).code;
         v.close(h);
         return code;
       },
       25},
      {"delete missing", [](DosView& v) { return v.remove_file("NOFILE.TXT").code; }, 2},
      {"delete a directory", [](DosView& v) { return v.remove_file("EMPTY").code; }, 5},
      {"rename onto existing", [](DosView& v) { return v.rename("FILE.TXT", "other.txt").code; }, 5},
      {"rename missing", [](DosView& v) { return v.rename("NOFILE.TXT", "NEW.TXT").code; }, 2},
      {"rename across drives", [](DosView& v) { return v.rename("FILE.TXT", "D:\\FILE.TXT").code; }, 17},
      {"rename into missing dir", [](DosView& v) { return v.rename("FILE.TXT", "NODIR\\F.TXT").code; }, 3},
      {"mkdir existing", [](DosView& v) { return v.make_dir("empty").code; }, 5},
      {"mkdir missing parent", [](DosView& v) { return v.make_dir("NODIR\\SUB").code; }, 3},
      {"rmdir not empty", [](DosView& v) { return v.remove_dir("FULL").code; }, 5},
      {"rmdir missing", [](DosView& v) { return v.remove_dir("NODIR").code; }, 3},
      {"rmdir a file", [](DosView& v) { return v.remove_dir("FILE.TXT").code; }, 3},
      {"rmdir current",
       [](DosView& v) {
         v.change_dir("EMPTY");
         int code = v.remove_dir("C:\\EMPTY").code;
         v.change_dir("C:\\");
         return code;
       },
       16},
  };
  // D: lies inside the directory of C:, so the system could do the rename between them. It is
  // refused with 17 all the same: the drive letters decide, not where the files really are.
  DosView view({{'C', drive.system_path()}, {'D', drive.system_path("d")}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.op(view), c.code);
  }
  // Nothing above changed the files.
  EXPECT_EQ(drive.read("FILE.TXT"), "x");
  EXPECT_EQ(drive.read("OTHER.TXT"), "y");
  EXPECT_TRUE(drive.exists("FULL/INSIDE.TXT"));
}

TEST_F(DosViewTest, DirectoriesAndRenamesThatWork) {
  drive.write("FILE.TXT", "x");
  // The directory is made with the case given, NewDir, and the calls below reach it as NEWDIR and
  // newdir.
  ASSERT_TRUE(fs.make_dir("C:\\NewDir").ok());
  EXPECT_TRUE(std::filesystem::is_directory(drive.system_path("NewDir")));
  ASSERT_TRUE(fs.rename("file.txt", "NEWDIR\\MOVED.TXT").ok());
  EXPECT_EQ(drive.read("NewDir/MOVED.TXT"), "x");
  EXPECT_TRUE(fs.same_file("C:\\NEWDIR\\MOVED.TXT", "newdir/moved.txt"));
  // A file and the directory that holds it both exist here, but they are different entries.
  EXPECT_FALSE(fs.same_file("C:\\NEWDIR\\MOVED.TXT", "C:\\NEWDIR"));
  // The file has to go first, since a directory that is not empty cannot be removed.
  ASSERT_TRUE(fs.remove_file("NEWDIR\\MOVED.TXT").ok());
  ASSERT_TRUE(fs.remove_dir("NEWDIR").ok());
  EXPECT_FALSE(drive.exists("NewDir"));
}

TEST_F(DosViewTest, RunsOutOfHandles) {
  drive.write("FILE.TXT", "x");
  std::vector<int> handles;
  for (;;) {
    DosResult<int> h = fs.open("FILE.TXT", OpenMode::Read);
    if (!h.ok()) {
      EXPECT_EQ(h.code, dos_error::kTooManyOpenFiles);
      break;
    }
    handles.push_back(h.value);
    // Ends the loop if the view never runs out of handles.
    ASSERT_LE(handles.size(), size_t{DosView::kHandleLimit});
  }
  // Handles below kFirstHandle are not given out, so the number of files that can be open is the
  // limit less that first handle.
  EXPECT_EQ(handles.size(), size_t{DosView::kHandleLimit - DosView::kFirstHandle});
  fs.close(handles.back());
  // With the table full, the one just closed is the only free handle, so the open can succeed only
  // by using it again.
  EXPECT_EQ(fs.open("FILE.TXT", OpenMode::Read).value, handles.back());  // the freed handle again
}

// Each write to /dev/full fails with "no space left". The view reports this as a success with
// fewer bytes than asked, here 0 of 4, so a caller must compare the count and not just look at the
// code; the reason text still says what happened.
TEST_F(DosViewTest, AFullDiskIsAShortWrite) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", drive.system_path("FULL.DAT"));
  DosResult<int> h = fs.create("FULL.DAT");
  ASSERT_TRUE(h.ok());
  DosResult<size_t> w = fs.write(h.value, dos_bytes_of("data"));
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.value, 0u);
  EXPECT_FALSE(w.reason.empty());
  fs.close(h.value);
}

TEST_F(DosViewTest, ReplacePutsTheNewFileInTheOldOnesPlace) {
  drive.write("NEW.TXT", "new");
  drive.write("OLD.TXT", "old");
  ASSERT_TRUE(fs.replace("NEW.TXT", "old.txt").ok());
  EXPECT_EQ(drive.read("OLD.TXT"), "new");
  EXPECT_FALSE(drive.exists("NEW.TXT"));
  drive.write("NEW.TXT", "newer");
  ASSERT_TRUE(fs.replace("NEW.TXT", "ABSENT.TXT").ok());  // a missing target is made
  EXPECT_EQ(drive.read("ABSENT.TXT"), "newer");
  drive.make_dir("SUB");
  drive.write("NEW.TXT", "x");
  // A directory cannot be the target. NEW.TXT survives the refusal, and the rename below needs it.
  EXPECT_EQ(fs.replace("NEW.TXT", "SUB").code, dos_error::kAccessDenied);
  EXPECT_EQ(fs.replace("GONE.TXT", "OLD.TXT").code, dos_error::kFileNotFound);
  // rename keeps an existing name as it is.
  EXPECT_EQ(fs.rename("NEW.TXT", "OLD.TXT").code, dos_error::kAccessDenied);
  EXPECT_EQ(drive.read("OLD.TXT"), "new");
}

TEST_F(DosViewTest, ALockIsTakenOnTheFileItselfAndNeverMakesIt) {
  EXPECT_EQ(fs.lock_file("ABSENT.DAT").code, dos_error::kFileNotFound);
  EXPECT_EQ(fs.lock_file("NODIR\\ABSENT.DAT").code, dos_error::kPathNotFound);
  EXPECT_FALSE(drive.exists("ABSENT.DAT"));
  drive.write("SHARED.DAT", "x");
  // The name is found without regard to case, as for an open.
  DosResult<int> lock = fs.lock_file("shared.dat");
  ASSERT_TRUE(lock.ok());
  EXPECT_TRUE(fs.unlock_file(lock.value).ok());
  // A lock handle is good for one unlock; a second is refused and not quietly accepted.
  EXPECT_EQ(fs.unlock_file(lock.value).code, dos_error::kInvalidHandle);
}

// Two views stand for two nodes in one process. With open-file-description
// locks, and with the flock() form a system without them gets, a lock held
// by one view keeps the other out, also when the holder opens and closes
// the file meanwhile (a process-wide record lock would end there), and a
// shared lock keeps out only a change.
TEST_F(DosViewTest, ALockKeepsOtherHoldersOutInEitherForm) {
  struct Case {
    const char* name;
    bool without_ofd;
  };
  const Case cases[] = {{"open-file-description locks", false}, {"the flock form", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive.write("SHARED.DAT", "x");
    // Each view opens the file for itself, which is what lets two holders in one process exclude
    // each other.
    DosView node1(DosView::parse_drive_map("C=" + drive.system_path()));
    DosView node2(DosView::parse_drive_map("C=" + drive.system_path()));
    if (c.without_ofd) {
      node1.lock_as_without_ofd_locks();
      node2.lock_as_without_ofd_locks();
    }
    DosResult<int> held = node1.lock_file("SHARED.DAT");
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(node2.try_lock_file("SHARED.DAT").code, dos_error::kLockViolation);
    // The holder opens and closes the file through another handle while its lock is held; the
    // check after the close shows that the lock outlived it.
    DosResult<int> h = node1.open("SHARED.DAT", OpenMode::ReadWrite);
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(node1.close(h.value).ok());
    EXPECT_EQ(node2.try_lock_file("SHARED.DAT").code, dos_error::kLockViolation);
    EXPECT_TRUE(node1.unlock_file(held.value).ok());
    DosResult<int> taken = node2.try_lock_file("SHARED.DAT");
    ASSERT_TRUE(taken.ok());
    // The same check with the roles exchanged, now that node2 holds the lock.
    EXPECT_EQ(node1.try_lock_file("SHARED.DAT").code, dos_error::kLockViolation);
    EXPECT_TRUE(node2.unlock_file(taken.value).ok());
    // Shared locks go together.
    DosResult<int> look1 = node1.lock_file("SHARED.DAT", LockKind::Shared);
    DosResult<int> look2 = node2.lock_file("SHARED.DAT", LockKind::Shared);
    EXPECT_TRUE(look1.ok());
    EXPECT_TRUE(look2.ok());
    // Without a kind the lock asked for is exclusive, and it is refused while the shared ones are
    // held.
    EXPECT_EQ(node2.try_lock_file("SHARED.DAT").code, dos_error::kLockViolation);
    node1.unlock_file(look1.value);
    node2.unlock_file(look2.value);
  }
}

// The fault seam fails the k-th file-changing call, whichever it is, with
// the system error asked for, and changes nothing; the calls before and after
// it work. Reads and looks are not counted.
TEST_F(DosViewTest, TheFaultSeamFailsTheKthChange) {
  struct Case {
    const char* name;
    std::function<int(DosView&)> call;  // the DOS code it gives
  };
  const Case cases[] = {
      {"create", [](DosView& v) { return v.create("MADE.TXT").code; }},
      {"write",
       [](DosView& v) {
         // Opening the file is not a change, so the fault falls on the write that follows. The
         // handle is closed even after the failure because the same call is run again.
         DosResult<int> h = v.open("FILE.TXT", OpenMode::ReadWrite);
         DosResult<size_t> w = v.write(h.value, dos_bytes_of("more"));
         v.close(h.value);
         return w.code;
       }},
      {"truncate",
       [](DosView& v) {
         DosResult<int> h = v.open("FILE.TXT", OpenMode::ReadWrite);
         // Nothing has moved the position, so this cuts the file at 0; its contents staying "file"
         // shows that the failed call did nothing.
         int code = v.truncate(h.value).code;
         v.close(h.value);
         return code;
       }},
      {"delete", [](DosView& v) { return v.remove_file("FILE.TXT").code; }},
      {"rename", [](DosView& v) { return v.rename("FILE.TXT", "MOVED.TXT").code; }},
      {"replace", [](DosView& v) { return v.replace("OTHER.TXT", "FILE.TXT").code; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the files up again for each case, as the second call of the case before really changed
    // them.
    drive.write("FILE.TXT", "file");
    drive.write("OTHER.TXT", "other");
    std::filesystem::remove(drive.system_path("MADE.TXT"));
    std::filesystem::remove(drive.system_path("MOVED.TXT"));
    // The count runs on through the life of the view, so the change to fail is given relative to
    // it. With a count of 7, the plan is for change 8.
    const int64_t before = fs.changes();
    fs.set_fault_plan(DosView::FaultPlan{before + 1, false, EIO});
    EXPECT_EQ(c.call(fs), dos_error::kGeneralFailure);
    // The failed call is counted too, and nothing else in the case is. Were it left out, the
    // second call below would meet the same fault again.
    EXPECT_EQ(fs.changes(), before + 1);
    EXPECT_EQ(drive.read("FILE.TXT"), "file");
    EXPECT_EQ(drive.read("OTHER.TXT"), "other");
    EXPECT_FALSE(drive.exists("MADE.TXT"));
    EXPECT_FALSE(drive.exists("MOVED.TXT"));
    EXPECT_EQ(c.call(fs), 0);  // the next change is not the k-th
    // An empty plan ends the faults, so the next case starts without one.
    fs.set_fault_plan({});
  }
  // A full disk's write is a short one, as a real full disk's is.
  drive.write("FILE.TXT", "file");
  // ENOSPC is treated apart from the EIO above: the write succeeds with 0 bytes and a reason,
  // where EIO gives a general failure.
  fs.set_fault_plan(DosView::FaultPlan{fs.changes() + 1, false, ENOSPC});
  DosResult<int> h = fs.open("FILE.TXT", OpenMode::ReadWrite);
  DosResult<size_t> w = fs.write(h.value, dos_bytes_of("more"));
  fs.close(h.value);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.value, 0u);
  EXPECT_EQ(w.reason, "No space left on device");
  fs.set_fault_plan({});
}

// A kill at the k-th change ends the process there, before the change.
TEST_F(DosViewTest, TheFaultSeamCanKill) {
  drive.write("FILE.TXT", "file");
  // The kill ends the whole process, so it has to happen in a child; the parent stays to look at
  // the files.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A new view counts its changes from 0, so the plan's 2 is the second rename below, whatever
    // the fixture's view has done.
    DosView own({{'C', drive.system_path()}});
    own.set_fault_plan(DosView::FaultPlan{2, true, 0});
    own.rename("FILE.TXT", "ONE.TXT");
    own.rename("ONE.TXT", "TWO.TXT");
    // Reached only when the kill did not happen. The child then exits normally and the parent's
    // check for a signal fails. _exit also keeps the child from running on into the test framework
    // or the destructors.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The first rename was done and the second was not, so the file is found under the name between
  // the two.
  EXPECT_TRUE(drive.exists("ONE.TXT"));
  EXPECT_FALSE(drive.exists("TWO.TXT"));
}

}  // namespace
}  // namespace zolt
