/*
 * Runs the sysop's install, upgrade and uninstall commands on a fake drive and compares the two
 * IGM lists, the batch and shell loops and the console with what the sysop should find. A test
 * types the whole dialogue in advance, calls the command through run_install or run_uninstall, and
 * then reads the files back byte for byte. Where a test walks a table of cases, all of them share
 * one fixture, so a case relies on the resets at the top of the loop and in places on the order of
 * the table. The last two fixtures break the commands off: one limits the file size in a forked
 * child, the other strikes at one file change after another and runs the command again to reach
 * the state of an uninterrupted run.
 */
#include "install/install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "install/answer_paths.h"
#include "install/install_drive.h"
#include "install/shell_loop.h"
#include "registry/working_files.h"
#include "support/case_name.h"
#include "support/fault_run.h"
#include "util/program_end.h"

namespace zolt {
namespace {

using testing::crlf;
using testing::InstallTest;
using testing::kHubTitle;
using testing::Lines;

// The * stands where the batch loop takes %1, the node, and the LORD path after it arrives as %2.
// The command is 33 characters long with these directories, a length the line limit and the file
// size limit below are measured against.
const std::string kHubCommand = "C:\\DOORS\\ZOLT\\ZOLT.BAT * C:\\LORD\\";
const Lines kHubEntry = {kHubCommand, kHubTitle};
// An entry is two neighbouring lines, the command and then its title. These six strings are
// therefore three entries, with the commands at indexes 0, 2 and 4.
const Lines kThreeEntries = {"C:\\DOORS\\DRAGON.BAT *", "`2Dragon's Tavern",     "C:\\DOORS\\MILL.BAT * /X",
                             "`3The Old Mill",          "C:\\DOORS\\MINE.BAT *", "`4Gem Mine"};
// The loop turns on the hub's exit code. IF ERRORLEVEL 1 holds for 1 and above: the loop then
// calls ZT%1.BAT in LORD's directory and starts the hub again. Exit code 0 falls through to GOTO
// END and leaves the loop.
const Lines kLoop = {
    "@ECHO OFF",  ":ZOLT", "  CD\\DOORS\\ZOLT", "  ZOLT.EXE /N%1 /P%2", "  CD\\LORD", "  IF ERRORLEVEL 1 GOTO RUN",
    "  GOTO END", ":RUN",  "  CALL ZT%1.BAT",   "  GOTO ZOLT",          ":END"};
// These four lines close the expected output of a normal run. Tests append them to the echoed key
// and the copy messages, so the count passed to first() is those lines plus four.
const Lines kLoopLines = {"Creating ZOLT.BAT file!", "If you use NOVELL or LANtastic you may need to edit ZOLT.BAT",
                          "for your particular machine.", "Creating zolt.sh file!"};

// These names are relative to the fake drive's root, in the form drive.write and file() take. The
// DOS forms of the same files appear only in keys and in expected messages.
constexpr const char* kDat = "LORD/3RDPARTY.DAT";
constexpr const char* kZlt = "DOORS/ZOLT/3RDPARTY.ZLT";
constexpr const char* kBat = "DOORS/ZOLT/ZOLT.BAT";
constexpr const char* kSh = "DOORS/ZOLT/zolt.sh";

// A copy puts its message on the console twice, so the expected lists below name this line two
// times in a row for one copy.
const std::string kMoveLine = "Copying C:\\LORD\\3RDPARTY.DAT to C:\\DOORS\\ZOLT\\3RDPARTY.ZLT";
const std::string kReturnLine = "Copying C:\\DOORS\\ZOLT\\3RDPARTY.ZLT to C:\\LORD\\3RDPARTY.DAT";

// The left list is taken by value, so the shared constants can stand on the left of a sum and stay
// unchanged. Order matters: the entries of b follow those of a, just as they must in the file.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The first n lines of a list of lines.
Lines first(const Lines& lines, size_t n) {
  // The count is held to the size of the list, so a run that printed too little gives a short list
  // and a failed comparison, not a read past the end.
  return Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(n, lines.size())));
}

// The fixture keeps the options, the way an uninstall ended and the count of name builds as
// members, so they outlive one command. A test that runs several cases has to reset the ones it
// depends on.
class InstallCommandTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    // The callback reads door_state() when install calls it, not when it is set here, so it works
    // with the LORD directory that the sysop's answer has put there by then. The counter lets
    // tests tell an accepted answer (1) from a refused one (0).
    options.build_file_names = [this] {
      ++builds;
      build_working_names(door_state().drop_file_path, program_dir(), "", door_state().node);
    };
  }

  uint16_t run_install(const std::string& keys) {
    // The keys are queued before the command starts, since nothing can type while it runs. The
    // keyboard ends once they are used up, so the string has to hold an answer for each question
    // the case is meant to reach.
    drive.keyboard.type(keys);
    return install(drive.system, options);
  }
  uint16_t run_uninstall(const std::string& keys) {
    drive.keyboard.type(keys);
    // The return value is 0 for a finished uninstall as well as for one that changed nothing. How
    // it really ended comes back through uninstall_end.
    return uninstall(drive.system, &uninstall_end);
  }

  // Temporaries of a replacement that were left behind.
  bool temporaries_left() const {
    // Only the two directories that the commands write in are searched, and not any directory
    // below them. The extension .$$$ marks a temporary.
    for (const char* dir : {"LORD", "DOORS/ZOLT"})
      for (const auto& e : std::filesystem::directory_iterator(drive.system_path(dir)))
        if (e.path().extension() == ".$$$") return true;
    return false;
  }

  // install writes to these options as well as reading them: an answer of Y leaves multi_copy true
  // for the next run on the same fixture.
  InstallOptions options;
  CommandEnd uninstall_end = CommandEnd::done;
  int builds = 0;
};

// ---------------------------------------------------------------------------
// Install

TEST_F(InstallCommandTest, AnsweredNoMovesLordsListIntoTheHubsList) {
  // All six spellings name the same directory and mean "no", so one set of expectations serves
  // every case. In the second case the first Enter ends the path and the next one takes the
  // default answer.
  struct Case {
    const char* what;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"DOS path and N", "C:\\LORD\rN"},
      {"DOS path with backslash and Enter for the default", "C:\\LORD\\\r\r"},
      {"lower case", "c:\\lord\rn"},
      {"relative DOS path", "..\\..\\LORD\rN"},
      {"system path", drive.system_path("LORD") + "\rN"},
      {"system path with a trailing slash", drive.system_path("LORD") + "/\rN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.write(kDat, crlf(kThreeEntries));
    // The previous case has left all three files behind. Without their removal the hub's list
    // would already hold the entries, and the checks could pass on old files. Removing a file that
    // is not there is no error, which the first case needs.
    for (const char* f : {kZlt, kBat, kSh}) std::filesystem::remove(drive.system_path(f));
    // The console lines add up over the cases, so each case remembers where its own begin.
    const size_t before = drive.front.lines.size();
    builds = 0;
    ASSERT_EQ(run_install(c.keys), 0);
    EXPECT_EQ(file(kZlt), crlf(kThreeEntries));
    EXPECT_EQ(file(kDat), crlf(kHubEntry));
    EXPECT_EQ(file(kBat), crlf(kLoop));
    EXPECT_TRUE(drive.exists(kSh));
    // Whatever form the answer had, lower case, relative or a system path, the stored directory is
    // the full DOS path in upper case with a closing backslash.
    EXPECT_EQ(door_state().drop_file_path, "C:\\LORD\\");
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(options.multi_copy);
    EXPECT_FALSE(is_active());
    // Seven lines: the echoed answer, the copy message twice and the four lines of the loops. The
    // echo is "N" even for the lower-case key and for Enter alone.
    EXPECT_EQ(first(console_since(before), 7), (Lines{"N", kMoveLine, kMoveLine} + kLoopLines));
    EXPECT_FALSE(temporaries_left());
  }
}

TEST_F(InstallCommandTest, AsksWhetherTheCopyIsAMultipleOne) {
  ASSERT_EQ(run_install("C:\\LORD\rN"), 0);
  EXPECT_EQ(row_text(1), "Is this installation a multiple copy in the 3RDPARTY.DAT?");
  // As a text attribute, 0x0F is bright white (15) on black (0).
  EXPECT_EQ(drive.screen.at(1, 1).attr, 0x0F);
}

// A multiple copy leaves LORD's entries where they are, adds the hub's entry behind them and makes
// no list for the hub. Either the key or the option is enough: with the option given, an answer of
// N does not take it back.
TEST_F(InstallCommandTest, AMultipleCopyKeepsLordsListAndAppendsTheEntry) {
  struct Case {
    const char* what;
    bool multi_given;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"answered Y", false, "Y"},
      {"answered y", false, "y"},
      {"MULTI on the command line, answered N", true, "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.write(kDat, crlf(kThreeEntries));
    std::filesystem::remove(drive.system_path(kZlt));
    // The option has to be set again for each case, because the Y of the case before has left it
    // true.
    options.multi_copy = c.multi_given;
    const size_t before = drive.front.lines.size();
    ASSERT_EQ(run_install("C:\\LORD\r" + c.key), 0);
    EXPECT_EQ(file(kDat), crlf(kThreeEntries + kHubEntry));
    EXPECT_FALSE(drive.exists(kZlt));
    EXPECT_EQ(file(kBat), crlf(kLoop));
    EXPECT_TRUE(options.multi_copy);
    // Five lines and no copy message, since no list is moved. The answer is echoed in upper case,
    // so "y" shows as "Y".
    EXPECT_EQ(first(console_since(before), 5), (Lines{c.key == "y" ? "Y" : c.key} + kLoopLines));
  }
}

// With nothing to move, no list is made for the hub: LORD's list is created with the hub's entry
// as its only one.
TEST_F(InstallCommandTest, WithoutLordsListTheEntryStartsOne) {
  ASSERT_EQ(run_install("C:\\LORD\rN"), 0);
  EXPECT_EQ(file(kDat), crlf(kHubEntry));
  EXPECT_FALSE(drive.exists(kZlt));
  EXPECT_EQ(file(kBat), crlf(kLoop));
}

TEST_F(InstallCommandTest, AnAnswerThatNamesNoDirectoryChangesNothing) {
  struct Case {
    const char* what;
    std::string answer;
    Lines console;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"a missing directory", "C:\\NOPE", {"C:\\NOPE\\ is not a directory."}},
      {"a file, not a directory", "C:\\LORD\\3RDPARTY.DAT", {"C:\\LORD\\3RDPARTY.DAT\\ is not a directory."}},
      {"a drive that is not mapped", "Q:\\LORD", {"Q:\\LORD\\ is on no drive of ZOLT_DRIVES."}},
      {"a system path outside every drive", "/nowhere/lord", {"/NOWHERE/LORD is on no drive of ZOLT_DRIVES."}},
  };
  // No case types an answer to the multiple copy question, because the command has to end at the
  // path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.write(kDat, crlf(kThreeEntries));
    const size_t before = drive.front.lines.size();
    builds = 0;
    ASSERT_EQ(run_install(c.answer + "\r"), 0);
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(drive.keyboard.remaining(), 0u);
    // The whole console output of the case is compared, not just its first lines, so a refused
    // answer may print its one message and nothing more. The empty answer prints nothing at all.
    EXPECT_EQ(console_since(before), c.console);
    EXPECT_EQ(file(kDat), crlf(kThreeEntries));
    EXPECT_FALSE(drive.exists(kZlt));
    EXPECT_FALSE(drive.exists(kBat));
    EXPECT_FALSE(drive.exists(kSh));
  }
}

// A second install must not replace the hub's list with a list that holds
// only the hub's own entry, nor list the hub twice.
TEST_F(InstallCommandTest, InstallingAgainKeepsBothLists) {
  // N has to come before Y. The Y run leaves options.multi_copy true, and an N run after it would
  // count as a multiple copy.
  for (const std::string key : {"N", "Y"}) {
    SCOPED_TRACE(key);
    drive.write(kDat, crlf(kThreeEntries));
    std::filesystem::remove(drive.system_path(kZlt));
    ASSERT_EQ(run_install("C:\\LORD\r" + key), 0);
    // Both lists are kept as the first run left them. For Y the hub's list is nullopt, so the
    // comparison after the second run also proves that none was created.
    const std::optional<std::string> dat = file(kDat);
    const std::optional<std::string> zlt = file(kZlt);
    // Unlike the lists, the batch loop is written again on every run, so the text put here has to
    // be gone afterwards.
    drive.write(kBat, "edited");
    const size_t before = drive.front.lines.size();
    ASSERT_EQ(run_install("C:\\LORD\r" + key), 0);
    EXPECT_EQ(file(kDat), dat);
    EXPECT_EQ(file(kZlt), zlt);
    EXPECT_EQ(file(kBat), crlf(kLoop));
    EXPECT_EQ(first(console_since(before), 2),
              (Lines{key, "C:\\LORD\\3RDPARTY.DAT lists this ZOLT already; both IGM lists stay as they are."}));
  }
}

// The sysop's lists as they may be when INSTALL runs again: the hub's list
// that holds anything is never replaced, LORD's entries it lacks are added,
// and the hub's own entry is recognised in any form.
TEST_F(InstallCommandTest, InstallAddsToAHubListAndRecognisesItsOwnEntry) {
  // lord and hub are the lists before the run, lord_after and hub_after the lists it has to leave.
  // For the hub's list nullopt means no file, while an empty Lines is a file of zero bytes;
  // install fills either one.
  struct Case {
    const char* what;
    std::string key;
    Lines lord;
    std::optional<Lines> hub;  // nullopt: no hub list
    Lines lord_after;
    std::optional<Lines> hub_after;
  };
  auto place = [](int n) {
    return Lines{"C:\\DOORS\\P" + std::to_string(n) + ".BAT *", "`2Place " + std::to_string(n)};
  };
  // Both ends are included: places(2, 20) is 19 entries, or 38 lines.
  auto places = [&](int from, int to) {
    Lines l;
    for (int n = from; n <= to; ++n) l = l + place(n);
    return l;
  };
  const Lines sh_entry = {"/srv/bbs/zolt/zolt.sh *", kHubTitle};
  const Lines linux_path_entry = {"/srv/bbs/zolt/ZOLT.BAT * /srv/bbs/lord/", kHubTitle};
  const Lines lower_case_entry = {"c:\\doors\\zolt\\zolt.bat * c:\\lord\\", "`2The hub"};
  const Lines new_igm = {"C:\\DOORS\\NEW.BAT *", "`5New"};
  // In the first case place 1 is the one entry the hub lacks, so it goes behind places 2 to 20 and
  // LORD is left with the hub's entry. Where LORD's list already names the hub in another form,
  // that line stays as written and is not replaced by kHubEntry. The two Y cases stand last
  // because multi_copy stays true after them and the loop does not reset it.
  const std::vector<Case> cases = {
      {"a visit moved 19 of 20 places; the hub's entry was put in by hand", "N", place(1), places(2, 20), kHubEntry,
       places(2, 20) + place(1)},
      {"LORD runs the shell loop", "N", sh_entry, places(1, 20), sh_entry, places(1, 20)},
      {"LORD's entry with Linux paths", "N", linux_path_entry, places(1, 20), linux_path_entry, places(1, 20)},
      {"LORD's entry in lower case, retitled", "N", lower_case_entry, places(1, 20), lower_case_entry, places(1, 20)},
      {"an IGM appended to LORD's list since", "N", kHubEntry + new_igm, kThreeEntries, kHubEntry,
       kThreeEntries + new_igm},
      {"an entry both lists hold", "N", kHubEntry + place(2), places(1, 3), kHubEntry, places(1, 3)},
      {"an empty hub list is filled", "N", kThreeEntries, Lines{}, kHubEntry, kThreeEntries},
      {"no hub list; LORD's own entry stays as it is", "N", sh_entry + kThreeEntries, std::nullopt, sh_entry,
       kThreeEntries},
      {"a multiple copy with the shell loop listed", "Y", kThreeEntries + sh_entry, std::nullopt,
       kThreeEntries + sh_entry, std::nullopt},
      {"a multiple copy without the hub's entry", "Y", kThreeEntries, std::nullopt, kThreeEntries + kHubEntry,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.write(kDat, crlf(c.lord));
    // The hub's list is removed first and written only if the case has one, so a nullopt case does
    // not inherit the list of the case before.
    std::filesystem::remove(drive.system_path(kZlt));
    if (c.hub) drive.write(kZlt, crlf(*c.hub));
    ASSERT_EQ(run_install("C:\\LORD\r" + c.key), 0);
    EXPECT_EQ(file(kDat), crlf(c.lord_after));
    EXPECT_EQ(file(kZlt), c.hub_after ? std::optional<std::string>(crlf(*c.hub_after)) : std::nullopt);
    // A finished run leaves neither ZOLT.JNL nor a temporary next to the lists.
    EXPECT_FALSE(drive.exists("DOORS/ZOLT/ZOLT.JNL"));
    EXPECT_FALSE(temporaries_left());
  }
}

TEST_F(InstallCommandTest, InstallWritesTheShellLoopForTheseDirectories) {
  drive.env.vars["ZOLT_HOME"] = drive.system_path("DOORS/ZOLT");
  ASSERT_EQ(run_install(drive.system_path("LORD") + "\rN"), 0);
  // The drive mapping in the script names the root without a closing slash, so slashes are trimmed
  // here before "C=" is put in front. A root of "/" alone would keep its one character.
  std::string root = drive.system_path();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const ShellLoop expected{drive.system_path("DOORS/ZOLT"),
                           drive.system_path("LORD"),
                           "C:\\LORD\\",
                           drive.system_path("DOORS/ZOLT/ZOLT.EXE"),
                           "C=" + root,
                           drive.system_path("DOORS/ZOLT")};
  EXPECT_EQ(file(kSh), shell_loop_text(expected));
  // The mask keeps the read, write and execute bits for owner, group and others. The sysop and the
  // BBS start this script directly, so the execute bits matter as much as its text.
  EXPECT_EQ(std::filesystem::status(drive.system_path(kSh)).permissions() & std::filesystem::perms::all,
            static_cast<std::filesystem::perms>(0755));
  const Lines& console = drive.front.lines;
  const std::string run_line = "or the BBS, run:  " + drive.system_path(kSh) + " <node>";
  EXPECT_NE(std::find(console.begin(), console.end(), run_line), console.end());
}

// ---------------------------------------------------------------------------
// Upgrade

class UpgradeTest : public InstallCommandTest {
 protected:
  // The option is set after the base SetUp has run and holds for each test of this fixture. The
  // dialogue is the same as for an install.
  void SetUp() override {
    InstallCommandTest::SetUp();
    options.upgrade = true;
  }
  // LOGGER.DAT begins with zero bytes, so a copy that treated it as text and stopped at the first
  // zero would show in the comparison. The other files hold their own names, as only their removal
  // is of interest.
  void older_release_files() {
    drive.write("DOORS/ZOLT/LOGGER.DAT", std::string(83, '\0') + "older usage counts");
    for (const char* name : {"LOG1.ZLT", "LOG2.ZLT", "ZOL-T.BAT", "ZOL-T.EXE"})
      drive.write(std::string("DOORS/ZOLT/") + name, name);
  }
};

// The older entry is found by its ZOL-T.BAT command even though it lies in another directory,
// C:\OLD. Only the command line changes: the title and the place in the list stay.
TEST_F(UpgradeTest, TheOlderEntryBecomesTheHubsCommand) {
  const Lines list = {"C:\\DOORS\\DRAGON.BAT *", "`2Dragon's Tavern",     "C:\\OLD\\ZOL-T.BAT * C:\\LORD\\",
                      "`1ZOL-T`2 the older hub", "C:\\DOORS\\MINE.BAT *", "`4Gem Mine"};
  Lines upgraded = list;
  // Index 2 is the command of the second entry; its title at index 3 stays the older one.
  upgraded[2] = kHubCommand;
  drive.write(kDat, crlf(list));
  older_release_files();
  const size_t before = drive.front.lines.size();
  ASSERT_EQ(run_install("C:\\LORD\rN"), 0);
  EXPECT_EQ(file(kDat), crlf(upgraded));
  EXPECT_EQ(file("DOORS/ZOLT/ZOLT.DAT"), std::string(83, '\0') + "older usage counts");
  for (const char* gone : {"LOGGER.DAT", "LOG1.ZLT", "LOG2.ZLT", "ZOL-T.BAT", "ZOL-T.EXE"})
    EXPECT_FALSE(drive.exists(std::string("DOORS/ZOLT/") + gone)) << gone;
  EXPECT_FALSE(drive.exists("LORD/3RDPARTY.TMP"));
  EXPECT_FALSE(drive.exists(kZlt));
  EXPECT_EQ(file(kBat), crlf(kLoop));
  const std::string logger = "Copying LOGGER.DAT to ZOLT.DAT";
  const std::string temp = "Copying C:\\LORD\\3RDPARTY.DAT to C:\\LORD\\3RDPARTY.TMP";
  // Nine lines: the echoed answer, two messages for the usage counts, two for the temporary list
  // and the four of the loops.
  EXPECT_EQ(first(console_since(before), 9), (Lines{"N", logger, logger, temp, temp} + kLoopLines));
  EXPECT_FALSE(temporaries_left());
}

// A zolt.sh of an earlier install, which waited for the program it ran
// before it looked at a signal, is written anew: the loop that passes a
// BBS's signal on at once.
TEST_F(UpgradeTest, AnEarlierShellLoopIsWrittenAnew) {
  const std::string earlier = "#!/bin/sh\nstop=\ntrap 'stop=1' HUP INT TERM\n\"$program\" \"/N$node\"\n";
  drive.write(kSh, earlier);
  drive.write(kDat, crlf(kThreeEntries));
  older_release_files();
  ASSERT_EQ(run_install("C:\\LORD\rN"), 0);
  // A missing script becomes the empty string here. That would pass the inequality below but fail
  // the search for the new trap line.
  const std::string now = file(kSh).value_or("");
  EXPECT_NE(now, earlier);
  EXPECT_NE(now.find("trap 'on_signal HUP' HUP\n"), std::string::npos);
  EXPECT_EQ(now.find("trap 'stop=1'"), std::string::npos);
}

// An upgrade replaces an older entry but adds none of its own: a list without one comes out the
// same, and no ZOLT.DAT appears when there is no LOGGER.DAT to copy.
TEST_F(UpgradeTest, WithoutOlderFilesTheListStaysAsItWas) {
  drive.write(kDat, crlf(kThreeEntries));
  ASSERT_EQ(run_install("C:\\LORD\rN"), 0);
  EXPECT_EQ(file(kDat), crlf(kThreeEntries));
  EXPECT_FALSE(drive.exists("DOORS/ZOLT/ZOLT.DAT"));
}

TEST_F(UpgradeTest, WithoutLordsListItEndsWithARuntimeErrorAndKeepsTheOlderFiles) {
  older_release_files();
  // The run-time error leaves the command as a ProgramEnd exception, so coming back from
  // run_install is itself the failure. Any other exception passes the handler and fails the test.
  try {
    run_install("C:\\LORD\rN");
    ADD_FAILURE() << "the upgrade ended normally";
  } catch (const ProgramEnd&) {
  }
  EXPECT_EQ(drive.front.lines.back(), "Runtime error 2: cannot open C:\\LORD\\3RDPARTY.DAT: No such file or directory");
  // The older files may go only once the list has been dealt with. With LORD's list missing they
  // are all the sysop has left to try again with.
  EXPECT_TRUE(drive.exists("DOORS/ZOLT/LOGGER.DAT"));
  EXPECT_TRUE(drive.exists("DOORS/ZOLT/ZOL-T.EXE"));
  EXPECT_FALSE(drive.exists(kDat));
}

// ---------------------------------------------------------------------------
// Uninstall

// LORD's own entries as they are now (an IGM that its installer added
// since stays), less the hub's, then the hub list's entries.
TEST_F(InstallCommandTest, UninstallGivesLordEveryEntryOfBothLists) {
  // The first answer is the hub's directory and the second LORD's, the order in which uninstall
  // asks.
  struct Case {
    const char* what;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"DOS paths", "C:\\DOORS\\ZOLT\rC:\\LORD\r"},
      {"system paths", drive.system_path("DOORS/ZOLT") + "\r" + drive.system_path("LORD") + "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.write(kZlt, crlf(kThreeEntries));
    drive.write(kDat, crlf(kHubEntry + Lines{"C:\\DOORS\\NEW.BAT *", "`5New"}));
    drive.write(kBat, crlf(kLoop));
    drive.write(kSh, "#!/bin/sh\n");
    const size_t before = drive.front.lines.size();
    ASSERT_EQ(run_uninstall(c.keys), 0);
    EXPECT_EQ(file(kDat), crlf(Lines{"C:\\DOORS\\NEW.BAT *", "`5New"} + kThreeEntries));
    // The hub's list is copied, not moved: it is still there afterwards, while both loops are
    // removed.
    EXPECT_EQ(file(kZlt), crlf(kThreeEntries));
    EXPECT_FALSE(drive.exists(kBat));
    EXPECT_FALSE(drive.exists(kSh));
    EXPECT_EQ(console_since(before), (Lines{kReturnLine, kReturnLine}));
    EXPECT_FALSE(is_active());
    EXPECT_FALSE(temporaries_left());
  }
}

TEST_F(InstallCommandTest, UninstallGivesLordTheUnionOfBothLists) {
  struct Case {
    const char* what;
    Lines lord;
    Lines hub;
    Lines lord_after;
  };
  const Lines sh_entry = {"/srv/bbs/zolt/zolt.sh *", kHubTitle};
  const Lines dragon = {kThreeEntries[0], kThreeEntries[1]};
  const Lines mill_and_mine = {kThreeEntries[2], kThreeEntries[3], kThreeEntries[4], kThreeEntries[5]};
  // LORD's own lines come first, without the hub's entry, and the hub's list adds what is not
  // there yet. In the second case LORD keeps Dragon's Tavern and gains only the mill and the mine,
  // which makes the three entries in their usual order. An entry counts once however many times
  // the lists hold it.
  const std::vector<Case> cases = {
      {"LORD's list holds the hub's entry alone", kHubEntry, kThreeEntries, kThreeEntries},
      {"the shell loop's entry and an entry both lists hold", sh_entry + dragon, kThreeEntries, kThreeEntries},
      {"entries a visit kept in LORD's list come first", dragon + kHubEntry, mill_and_mine, kThreeEntries},
      {"LORD's comments stay", Lines{"; mine"} + kHubEntry, kThreeEntries, Lines{"; mine"} + kThreeEntries},
      {"the hub's entry in the hub's list stays out", kHubEntry, kThreeEntries + kHubEntry, kThreeEntries},
      {"an entry the hub's list holds twice comes back once", kHubEntry, kThreeEntries + dragon, kThreeEntries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.write(kZlt, crlf(c.hub));
    drive.write(kDat, crlf(c.lord));
    drive.write(kBat, crlf(kLoop));
    ASSERT_EQ(run_uninstall("C:\\DOORS\\ZOLT\rC:\\LORD\r"), 0);
    EXPECT_EQ(file(kDat), crlf(c.lord_after));
    EXPECT_EQ(file(kZlt), crlf(c.hub));
    EXPECT_FALSE(drive.exists(kBat));
  }
}

TEST_F(InstallCommandTest, UninstallWithAListMissingChangesNothing) {
  struct Case {
    const char* what;
    bool hub_list;
    bool host_list;
    std::string keys;
    Lines said;      // the console's lines after the questions
    CommandEnd end;  // how the command ended
  };
  // In the first two cases both paths are good and only a list is absent. In the last one both
  // lists are there, and the empty answer alone ends the command.
  const std::vector<Case> cases = {
      {"no 3RDPARTY.ZLT",
       false,
       true,
       "C:\\DOORS\\ZOLT\rC:\\LORD\r",
       {"C:\\DOORS\\ZOLT\\3RDPARTY.ZLT is not there: nothing was changed."},
       CommandEnd::nothing_there},
      {"no 3RDPARTY.DAT",
       true,
       false,
       "C:\\DOORS\\ZOLT\rC:\\LORD\r",
       {"C:\\LORD\\3RDPARTY.DAT is not there: nothing was changed."},
       CommandEnd::nothing_there},
      {"an empty first answer", true, true, "\r", {}, CommandEnd::not_done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {kZlt, kDat}) std::filesystem::remove(drive.system_path(f));
    if (c.hub_list) drive.write(kZlt, crlf(kThreeEntries));
    if (c.host_list) drive.write(kDat, crlf(kHubEntry));
    drive.write(kBat, crlf(kLoop));
    drive.write(kSh, "#!/bin/sh\n");
    const size_t before = drive.front.lines.size();
    ASSERT_EQ(run_uninstall(c.keys), 0);
    // All keys are used even when the hub's list is absent, so both questions are asked before the
    // command reports it.
    EXPECT_EQ(drive.keyboard.remaining(), 0u);
    EXPECT_EQ(file(kZlt), c.hub_list ? std::optional<std::string>(crlf(kThreeEntries)) : std::nullopt);
    EXPECT_EQ(file(kDat), c.host_list ? std::optional<std::string>(crlf(kHubEntry)) : std::nullopt);
    EXPECT_EQ(file(kBat), crlf(kLoop));
    EXPECT_TRUE(drive.exists(kSh));
    EXPECT_EQ(console_since(before), c.said);
    // The return value was 0 in each case, so only this tells an absent list from an answer left
    // blank.
    EXPECT_EQ(uninstall_end, c.end);
  }
}

TEST_F(InstallCommandTest, UninstallAsksForBothDirectories) {
  drive.write(kZlt, crlf(kThreeEntries));
  ASSERT_EQ(run_uninstall("C:\\DOORS\\ZOLT\rC:\\LORD\r"), 0);
  // The first seven rows are joined into one string, so the order of the questions and the echoed
  // answers are checked together with their wording.
  const std::string all = [&] {
    std::string s;
    for (int r = 1; r <= 7; ++r) s += row_text(r) + "\n";
    return s;
  }();
  // The hub's directory first, above the questions.
  EXPECT_EQ(all, "The hub's directory: C:\\DOORS\\ZOLT\\ (" + drive.system_path("DOORS/ZOLT") + ")\n" +
                     "Please enter the path to your ZOLT directory.\n"
                     "Leave blank to EXIT the program.\n"
                     "C:\\DOORS\\ZOLT\n"
                     "Please enter the path to your LORD directory.\n"
                     "Leave blank to EXIT the program.\n"
                     "C:\\LORD\n");
}

// The second question starts empty: Enter alone ends the command with
// nothing changed, as "Leave blank to EXIT the program." says; it does not
// go on with the first answer.
TEST_F(InstallCommandTest, UninstallWithABlankSecondAnswerChangesNothing) {
  drive.write(kZlt, crlf(kThreeEntries));
  drive.write(kDat, crlf(kHubEntry));
  drive.write(kBat, crlf(kLoop));
  ASSERT_EQ(run_uninstall("C:\\DOORS\\ZOLT\r\r"), 0);
  EXPECT_EQ(file(kDat), crlf(kHubEntry));
  EXPECT_EQ(file(kZlt), crlf(kThreeEntries));
  EXPECT_EQ(file(kBat), crlf(kLoop));
  // Row 7 is where the second answer appears. It has to be empty, which shows that the first
  // answer was not offered again there.
  EXPECT_EQ(row_text(7), "");
}

TEST_F(InstallCommandTest, TheHubsEntryNamesItsLoopFromTheRoot) {
  struct Case {
    const char* name;
    const char* batch_loop;
    const char* command;
  };
  // "D:ZOLT.BAT" without a backslash means the current directory of drive D, which may be another
  // one by the time LORD runs the entry. The command therefore gets the backslash, and a path that
  // has one already does not get a second.
  const Case cases[] = {
      {"a directory", "C:\\DOORS\\ZOLT\\ZOLT.BAT", "C:\\DOORS\\ZOLT\\ZOLT.BAT * C:\\LORD\\"},
      {"a drive's root", "D:ZOLT.BAT", "D:\\ZOLT.BAT * C:\\LORD\\"},
      {"a root named with its backslash", "D:\\ZOLT.BAT", "D:\\ZOLT.BAT * C:\\LORD\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(hub_entry(c.batch_loop, "C:\\LORD\\")[0], c.command) << c.name;
}

// LORD's list keeps 80 characters of a line: install refuses an entry that
// would be cut, before it changes anything.
TEST_F(InstallCommandTest, AHubEntryLongerThanALineIsRefused) {
  // The command would be the usual 33 characters plus 60 for the long name and 1 for its
  // backslash, 94 in all and over the 80 that LORD keeps. The directory itself exists, so length
  // is the only ground for refusal.
  const std::string deep = "LORD/" + std::string(60, 'L');
  drive.make_dir(deep);
  drive.write(deep + "/3RDPARTY.DAT", crlf(kThreeEntries));
  const size_t before = drive.front.lines.size();
  ASSERT_EQ(run_install("C:\\LORD\\" + std::string(60, 'L') + "\rN"), 0);
  EXPECT_EQ(file(deep + "/3RDPARTY.DAT"), crlf(kThreeEntries));
  EXPECT_FALSE(drive.exists(kZlt));
  EXPECT_FALSE(drive.exists(kBat));
  EXPECT_EQ(builds, 0);
  const Lines said = console_since(before);
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said.back().find("LORD keeps 80. Install ZOLT or LORD in a directory with a shorter path."),
            std::string::npos)
      << said.back();
}

// A key that is no part of a path (the zero byte of an arrow key, any
// control byte) makes the answer a bad one before anything is opened.
TEST_F(InstallCommandTest, AnAnswerWithControlBytesIsRefused) {
  // The first string is given its length of 10, because a plain literal would end at the zero byte
  // and become the harmless "C:\LO". The others carry an escape byte and 0x7F, the one control
  // character above the printable range.
  for (const std::string& answer :
       {std::string("C:\\LO\0KRD\\", 10), std::string("C:\\LORD\x1b\\"), std::string("C:\\LORD\x7f\\")}) {
    AnsweredDirectory dir = answered_directory(*drive.system.fs, answer);
    EXPECT_EQ(dir.dir, "");
    EXPECT_EQ(dir.problem, "A directory name holds no control characters: the answer is refused.");
  }
  // The same directory without a control byte is accepted, so the refusals above come from that
  // byte alone.
  EXPECT_EQ(answered_directory(*drive.system.fs, "C:\\LORD\\").dir, "C:\\LORD\\");
}

// ---------------------------------------------------------------------------
// A failed write loses nothing: every command runs in a child whose files
// may not grow beyond a limit (SIGXFSZ ignored, so writes come back short).

struct Child {
  int status = -1;  // 100: ended through the program end; 0: returned
  Lines console;
};

class FailedWriteTest : public InstallCommandTest {
 protected:
  // The work runs in a child because a lowered hard limit cannot be raised again without
  // privileges and would hold for the rest of the tests. The files lie on the real disk, so the
  // parent can check them afterwards. The console lines exist only in the child's memory and come
  // back through the pipe.
  Child run_limited(rlim_t limit, const std::function<void()>& work) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
      // the command has to handle.
      signal(SIGXFSZ, SIG_IGN);
      rlimit l{limit, limit};
      // Exit codes tell the endings apart: 0 returned, 100 program end, 101 any other exception, 5
      // the limit could not be set.
      int code = 0;
      if (setrlimit(RLIMIT_FSIZE, &l) != 0) _exit(5);
      try {
        work();
      } catch (const ProgramEnd&) {
        code = 100;
      } catch (...) {
        code = 101;
      }
      std::string text;
      for (const std::string& line : drive.front.lines) text += line + "\n";
      // One write may take only part of the text, so the loop goes on from where the last one
      // stopped. The file size limit does not apply to a pipe.
      for (size_t done = 0; done < text.size();) {
        ssize_t n = write(out[1], text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      // _exit leaves at once, without the test framework's remaining work or the exit handlers,
      // which belong to the parent.
      _exit(code);
    }
    // The parent has to close its own copy of the write end, or the read loop below would never
    // see the end of the pipe.
    close(out[1]);
    Child child;
    std::string text;
    char buffer[512];
    // The pipe is read to its end before waitpid. The other way round, a child with more output
    // than the pipe holds would block in write while the parent waited for it.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    // The status stays -1 for a child that a signal ended, so a crash cannot pass for one of the
    // exit codes.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) child.status = WEXITSTATUS(status);
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      child.console.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return child;
  }
};

TEST_F(FailedWriteTest, TheFilesStayAsTheyWere) {
  constexpr rlim_t kLimit = 120;
  // Room for the hub's entry and the small journal of a move between the
  // lists, not for a whole list.
  constexpr rlim_t kMoveLimit = 600;
  // The thirty entries come to 831 bytes, over both limits. The hub's entry is 85 bytes with its
  // line ends and fits within either.
  Lines thirty;
  for (int n = 1; n <= 30; ++n) thirty = thirty + Lines{"C:\\DOORS\\G" + std::to_string(n) + ".BAT *", "`2Game"};
  const std::string big_list = crlf(thirty);      // beyond the limit
  const std::string hub_entry = crlf(kHubEntry);  // within it
  ASSERT_GT(big_list.size(), kMoveLimit);
  ASSERT_LT(hub_entry.size(), kLimit);
  enum class Command { Install, Upgrade, Uninstall };
  struct Case {
    const char* what;
    Command command;
    std::map<std::string, std::string> files;
    std::string failed;  // the file the run-time error names
    rlim_t limit = kLimit;
  };
  // Each case is sized so that the named file is the first that does not fit. The batch loop is
  // 150 bytes against a limit of 120, while the hub's entry before it passes. In the case of
  // 3RDPARTY.TMP the usage counts are 6 bytes, so that copy succeeds and the list of 831 bytes is
  // what fails.
  const std::vector<Case> cases = {
      {"install's move of LORD's list",
       Command::Install,
       {{kDat, big_list}, {kZlt, "the hub's older list\r\n"}, {kBat, "older loop"}},
       "C:\\DOORS\\ZOLT\\3RDPARTY.ZLT",
       kMoveLimit},
      {"install's batch loop", Command::Install, {{kBat, "older loop"}}, "C:\\DOORS\\ZOLT\\ZOLT.BAT"},
      {"upgrade's copy of the usage counts",
       Command::Upgrade,
       {{"DOORS/ZOLT/LOGGER.DAT", std::string(200, 'u')},
        {"DOORS/ZOLT/ZOLT.DAT", "usage"},
        {"DOORS/ZOLT/ZOL-T.EXE", "older hub"},
        {kDat, hub_entry}},
       "C:\\DOORS\\ZOLT\\ZOLT.DAT"},
      {"upgrade's copy to 3RDPARTY.TMP",
       Command::Upgrade,
       {{"DOORS/ZOLT/LOGGER.DAT", "counts"}, {"DOORS/ZOLT/ZOL-T.EXE", "older hub"}, {kDat, big_list}},
       "C:\\LORD\\3RDPARTY.TMP"},
      {"uninstall's return of the list",
       Command::Uninstall,
       {{kZlt, big_list}, {kDat, hub_entry}, {kBat, "older loop"}, {kSh, "#!/bin/sh\n"}},
       "C:\\LORD\\3RDPARTY.DAT",
       kMoveLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* dir : {"LORD", "DOORS/ZOLT"}) {
      std::filesystem::remove_all(drive.system_path(dir));
      drive.make_dir(dir);
    }
    for (const auto& [name, bytes] : c.files) drive.write(name, bytes);
    // Only the upgrade flag needs setting: whatever else the command changes in the options
    // happens in the child's copy.
    options.upgrade = c.command == Command::Upgrade;
    Child child = run_limited(c.limit, [&] {
      if (c.command == Command::Uninstall)
        run_uninstall("C:\\DOORS\\ZOLT\rC:\\LORD\r");
      else
        run_install("C:\\LORD\rN");
    });
    EXPECT_EQ(child.status, 100);
    // The next check reads the last line but one, so at least two lines have to be there.
    ASSERT_GE(child.console.size(), 2u);
    EXPECT_EQ(child.console[child.console.size() - 2], c.failed + " is as it was.");
    // "File too large" is the system's text for EFBIG, the error a write gets at the size limit.
    EXPECT_EQ(child.console.back(), "Runtime error 39: cannot write " + c.failed + ": File too large");
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(file(name), bytes) << name;
    EXPECT_FALSE(temporaries_left());
    // This is the batch loop case, the only install that starts without LORD's list. The list was
    // written before the loop failed, and it stays.
    if (c.command == Command::Install && !c.files.count(kDat)) {
      EXPECT_EQ(file(kDat), crlf(kHubEntry));
    }
  }
}

// ---------------------------------------------------------------------------
// Install, upgrade and uninstall fail or are killed before each of their
// file-changing calls in turn; the sysop runs the command again, and the
// files end as one uninterrupted run leaves them: every IGM entry exactly
// once, LORD's list never missing on the way.

enum class Command { Install, Upgrade, Uninstall };

// One row of the suite: a command and the fault that strikes it. The test itself goes through the
// points at which the fault strikes.
struct InterruptedCommand {
  const char* name;
  Command command;
  testing::Fault fault;
};

class InterruptedCommandTest : public InstallCommandTest, public ::testing::WithParamInterface<InterruptedCommand> {
 protected:
  // Both directories are emptied first, so each round starts from the same files, whatever the
  // last fault and the run after it left.
  void board() {
    for (const char* dir : {"LORD", "DOORS/ZOLT"}) {
      std::filesystem::remove_all(drive.system_path(dir));
      drive.make_dir(dir);
    }
    switch (GetParam().command) {
      case Command::Install:
        drive.write(kDat, crlf(kThreeEntries));
        break;
      case Command::Upgrade:
        drive.write(kDat, crlf(Lines{"C:\\OLD\\ZOL-T.BAT * C:\\LORD\\", "`1ZOL-T`2 the older hub"} + kThreeEntries));
        drive.write("DOORS/ZOLT/LOGGER.DAT", std::string(83, '\0') + "older usage counts");
        drive.write("DOORS/ZOLT/ZOL-T.EXE", "older hub");
        break;
      case Command::Uninstall:
        drive.write(kDat, crlf(kHubEntry));
        drive.write(kZlt, crlf(kThreeEntries));
        drive.write(kBat, crlf(kLoop));
        drive.write(kSh, "#!/bin/sh\n");
        break;
    }
  }
  void run() {
    // Fresh options for every run: a sysop who starts the command again starts a new program,
    // which remembers nothing of the one that was cut off.
    options = InstallOptions{};
    options.upgrade = GetParam().command == Command::Upgrade;
    options.build_file_names = [] {
      build_working_names(door_state().drop_file_path, program_dir(), "", door_state().node);
    };
    if (GetParam().command == Command::Uninstall)
      run_uninstall("C:\\DOORS\\ZOLT\rC:\\LORD\r");
    else
      run_install("C:\\LORD\rN");
  }
  // Every file of the board but the temporaries that a kill leaves.
  std::map<std::string, std::string> files() const {
    // The key is the path below the drive's root and the value the file's bytes, so comparing two
    // maps finds a missing file, an extra one and a changed one alike.
    std::map<std::string, std::string> all;
    for (const char* dir : {"LORD", "DOORS/ZOLT"})
      for (const auto& e : std::filesystem::directory_iterator(drive.system_path(dir)))
        if (e.path().extension() != ".$$$") {
          const std::string name = std::string(dir) + "/" + e.path().filename().string();
          all[name] = drive.read(name);
        }
    return all;
  }
};

// An uninterrupted run on a fresh board sets the wanted files. Then the board is rebuilt for each
// k, the fault strikes at change k, and a second run without a fault has to arrive at the same
// files.
TEST_P(InterruptedCommandTest, RunningItAgainEndsAsOneRunDoes) {
  const InterruptedCommand& c = GetParam();
  board();
  run();
  const std::map<std::string, std::string> wanted = files();
  int64_t k = 1;
  for (;; ++k) {
    SCOPED_TRACE("change " + std::to_string(k));
    // The bound stops the loop if the fault should fire in every round.
    ASSERT_LT(k, 100);
    board();
    testing::FaultOutcome out =
        testing::run_with_fault(drive.system, drive.system_path(), "C:\\DOORS\\ZOLT", c.fault, k, [this] { run(); });
    // A fault that did not fire means the command has fewer than k changes, so every one of them
    // has been tried.
    if (!out.fired) break;
    EXPECT_EQ(out.killed, c.fault.kill);
    if (!c.fault.kill) {
      // A command that only met an error is still running and has to remove its temporaries. One
      // that was killed cannot, so nothing is asked of it here.
      EXPECT_FALSE(temporaries_left());
    }
    EXPECT_TRUE(drive.exists(kDat));  // LORD never goes without its list
    // The board is not rebuilt before this run: it has to work from what the interrupted one left.
    run();
    EXPECT_EQ(files(), wanted);
  }
  // k is the first change that was never reached, so 4 means that at least three faults struck.
  // Without this check the test would pass even if no fault ever fired.
  EXPECT_GE(k, 4);
}

// Each command gets two faults: kFaults[0] for all three, and as the second kFaults[1] for install
// and uninstall and kFaults[2] for upgrade.
INSTANTIATE_TEST_SUITE_P(
    EachChange, InterruptedCommandTest,
    ::testing::Values(InterruptedCommand{"install_killed", Command::Install, testing::kFaults[0]},
                      InterruptedCommand{"install_disk_full", Command::Install, testing::kFaults[1]},
                      InterruptedCommand{"upgrade_killed", Command::Upgrade, testing::kFaults[0]},
                      InterruptedCommand{"upgrade_io_error", Command::Upgrade, testing::kFaults[2]},
                      InterruptedCommand{"uninstall_killed", Command::Uninstall, testing::kFaults[0]},
                      InterruptedCommand{"uninstall_disk_full", Command::Uninstall, testing::kFaults[1]}),
    testing::CaseName());

}  // namespace
}  // namespace zolt
