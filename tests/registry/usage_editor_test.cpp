/*
 * Runs the usage editor on a temporary drive with scripted keys, then compares the usage file byte
 * for byte and reads the rows left on the screen. Most tests queue their keys up front through the
 * fixture's edit(). The test of a busy board swaps in a keyboard that changes the file between two
 * keys, as another node would. The current record number outlives a run of the editor, so tables
 * of cases set it back to 1 before each run.
 */
#include "registry/usage_editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "platform/keyboard.h"
#include "registry/registry_layer.h"
#include "registry/usage_drive.h"
#include "registry/usage_file.h"
#include "registry/working_files.h"
#include "support/door_fixture.h"
#include "util/path_helpers.h"

namespace zolt {
namespace {

using testing::DoorTest;
using testing::usage_file_bytes;
using Records = std::vector<UsageRecord>;

// Keys as the local keyboard gives them: the arrows are extended keys.
const std::string kRight("\0M", 2);
// An extended key is two bytes, a zero and a code. The explicit length is needed because a string
// built from the bare literal would end at the zero.
const std::string kLeft("\0K", 2);
const std::string kUp("\0H", 2);
const std::string kEsc = "\x1b";

const Records kThree = {{"Alpha", 10}, {"Bravo", 20}, {"Charlie", 30}};

// The program in C:\ZOLT, which is current as at start-up; the editor's
// keys come from the local keyboard, which ends once they are used up.
class UsageEditorTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    drive.make_dir("ZOLT");
    drive.system.process.executable = drive.system_path("ZOLT/ZOLT.EXE");
    reset_directory_caches();
    drive.fs().change_dir("C:\\ZOLT");
    reset_registry_layer();
    set_program_name("ZOLT");
    set_program_version("4.0");
    drive.keyboard.end_when_empty();
  }
  void TearDown() override {
    // The record number and working names are shared by the whole process, so they are put back
    // here for the next test.
    reset_registry_layer();
    DoorTest::TearDown();
  }

  void write_usage(const Records& records) { drive.write("ZOLT/ZOLT.DAT", usage_file_bytes(records)); }
  std::string usage_bytes() const { return drive.read("ZOLT/ZOLT.DAT"); }

  // Queues the keys first and then runs the editor until it returns. Keys it did not read stay
  // queued for a later call, which is why tests look at remaining().
  uint16_t edit(const std::string& keys) {
    drive.keyboard.type(keys);
    return usage_editor();
  }
};

TEST_F(UsageEditorTest, ScreenOfARecord) {
  write_usage(kThree);
  ASSERT_EQ(edit(kRight + kEsc), 0);
  const std::vector<std::string> rows = {
      "  ZOLT 4.0 DAT Editor  Record 2 of 3",
      "",
      " IGM Name : Bravo",
      " IGM Uses : 20",
      " Add new IGM entry",
      " Sort IGM entries",
      " * Delete IGM entry",
      "",
      " <ESC> to quit",
      "",
  };
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(row_text(static_cast<int>(r + 1)), rows[r]) << "row " << r + 1;
  // Cells are given as column and row, both counted from 1. In row 3 the N of Name is at column 6,
  // and the title starts at column 13, after the twelve characters of its label.
  EXPECT_EQ(drive.screen.at(2, 1).attr, 0x04);   // program name
  EXPECT_EQ(drive.screen.at(13, 1).attr, 0x07);  // "DAT Editor"
  EXPECT_EQ(drive.screen.at(24, 1).attr, 0x08);  // "Record"
  EXPECT_EQ(drive.screen.at(6, 3).attr, 0x04);   // the N of Name
  EXPECT_EQ(drive.screen.at(13, 3).attr, 0x0D);  // the title
  EXPECT_EQ(drive.screen.at(13, 4).attr, 0x0A);  // the use count
  EXPECT_FALSE(is_active());
  EXPECT_EQ(drive.keyboard.remaining(), 0u);
}

// Stepping through the records never changes them; the screen shows the
// record the keys lead to.
TEST_F(UsageEditorTest, ArrowsStepAndWrapAtBothEnds) {
  struct Case {
    const char* what;
    std::string keys;
    int shown;
  };
  // With three records a step right from 3 gives 1 and a step left from 1 gives 3, so two steps
  // left from the start end on 2.
  const std::vector<Case> cases = {
      {"right", kRight, 2},
      {"right twice", kRight + kRight, 3},
      {"right after the last shows the first", kRight + kRight + kRight, 1},
      {"left before the first shows the last", kLeft, 3},
      {"left from the last", kLeft + kLeft, 2},
      {"another extended key does nothing", kUp, 1},
      {"Enter alone does nothing", "\r", 1},
      {"a key outside the set does nothing", "x", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_usage(kThree);
    const std::string before = usage_bytes();
    // The case before may have left another record current, and the expected numbers count from
    // the first.
    editor_record() = 1;
    ASSERT_EQ(edit(c.keys + kEsc), 0);
    EXPECT_EQ(row_text(1), "  ZOLT 4.0 DAT Editor  Record " + std::to_string(c.shown) + " of 3");
    EXPECT_EQ(row_text(3), " IGM Name : " + kThree[static_cast<size_t>(c.shown - 1)].title);
    EXPECT_EQ(usage_bytes(), before);
    EXPECT_EQ(editor_record(), c.shown);
  }
}

TEST_F(UsageEditorTest, KeysOnThreeRecords) {
  struct Case {
    const char* what;
    std::string keys;
    Records after;
    std::string first_row;  // the last screen shown
  };
  // Entries that are empty, cleared or not a number leave the record as it was. A count above
  // 65000 is refused and the prompt stays, so in U65001 the 7 typed next becomes the count.
  // Deleting and sorting both go back to record 1, whichever record was shown, while adding moves
  // to the new last record.
  const std::vector<Case> cases = {
      {"N renames", "NZed\r", {{"Zed", 10}, {"Bravo", 20}, {"Charlie", 30}}, "Record 1 of 3"},
      {"n in lower case", "nZed\r", {{"Zed", 10}, {"Bravo", 20}, {"Charlie", 30}}, "Record 1 of 3"},
      {"N with an empty entry keeps the title", "N\r", kThree, "Record 1 of 3"},
      {"N with the field cleared keeps the title", "NXY\b\b\r", kThree, "Record 1 of 3"},
      {"N on the last record", kLeft + "NThird\r", {{"Alpha", 10}, {"Bravo", 20}, {"Third", 30}}, "Record 3 of 3"},
      {"N takes at most 40 characters",
       "N" + std::string(45, 'q') + "\r",
       {{std::string(40, 'q'), 10}, {"Bravo", 20}, {"Charlie", 30}},
       "Record 1 of 3"},
      {"U sets the count", "U12\r", {{"Alpha", 12}, {"Bravo", 20}, {"Charlie", 30}}, "Record 1 of 3"},
      {"U takes the upper bound", "U65000\r", {{"Alpha", 65000}, {"Bravo", 20}, {"Charlie", 30}}, "Record 1 of 3"},
      {"U takes zero", "U0\r", {{"Alpha", 0}, {"Bravo", 20}, {"Charlie", 30}}, "Record 1 of 3"},
      {"U above the bound asks again", "U65001\r7\r", {{"Alpha", 7}, {"Bravo", 20}, {"Charlie", 30}}, "Record 1 of 3"},
      {"U with an empty entry keeps the count", "U\r", kThree, "Record 1 of 3"},
      {"U with a non-number keeps the count", "Uab\r", kThree, "Record 1 of 3"},
      {"U then right saves before stepping",
       "U5\r" + kRight,
       {{"Alpha", 5}, {"Bravo", 20}, {"Charlie", 30}},
       "Record 2 of 3"},
      {"A appends New IGM and shows it",
       "A",
       {{"Alpha", 10}, {"Bravo", 20}, {"Charlie", 30}, {"New IGM", 1}},
       "Record 4 of 4"},
      {"* on record 2", kRight + "*", {{"Alpha", 10}, {"Charlie", 30}}, "Record 1 of 2"},
      {"* on record 3", kLeft + "*", {{"Alpha", 10}, {"Bravo", 20}}, "Record 1 of 2"},
      {"S keeps every titled record", kRight + "S", kThree, "Record 1 of 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_usage(kThree);
    editor_record() = 1;
    ASSERT_EQ(edit(c.keys + kEsc), 0);
    // Compares the header and all records, so a change to a neighbouring record fails the case
    // too.
    EXPECT_EQ(usage_bytes(), usage_file_bytes(c.after));
    EXPECT_EQ(row_text(1), "  ZOLT 4.0 DAT Editor  " + c.first_row);
    // A key left over would mean that the editor ended early or that a prompt took fewer keys than
    // planned.
    EXPECT_EQ(drive.keyboard.remaining(), 0u);
  }
}

// The local keyboard of a board whose nodes keep playing: just before the
// key at a given position is handed out, the work planned for it runs (a
// node counting a use, another editor compacting the file).
class BusyBoardKeyboard final : public Keyboard {
 public:
  BusyBoardKeyboard(const std::string& keys, std::map<size_t, std::function<void()>> meanwhile)
      : keys_(keys.begin(), keys.end()), meanwhile_(std::move(meanwhile)) {}
  bool key_pressed() override { return at_ < keys_.size(); }
  uint8_t read_key() override {
    if (at_ >= keys_.size()) return 0;
    // The work runs while the editor is already waiting for this key, so the editor's view of the
    // file was read before the change. The position moves on only afterwards, and thus work
    // planned for a position runs once.
    if (auto it = meanwhile_.find(at_); it != meanwhile_.end()) it->second();
    return static_cast<uint8_t>(keys_[at_++]);
  }
  bool exhausted() const override { return at_ >= keys_.size(); }
  size_t remaining() const { return keys_.size() - at_; }

 private:
  std::vector<char> keys_;
  // Positions count bytes, not keystrokes, and an arrow takes two. In right, star, Esc the star is
  // at position 2; in NZed and Enter the Enter is at 4.
  std::map<size_t, std::function<void()>> meanwhile_;
  size_t at_ = 0;
};

// Every key of the editor while nodes count uses between its keys: a save
// writes only the fields the sysop changed, into the record as the file
// holds it then, so every use counted meanwhile stays; a key that changed
// nothing writes nothing.
TEST_F(UsageEditorTest, UsesCountedWhileTheEditorIsOpenStayCounted) {
  struct Case {
    const char* what;
    Records before;
    std::string keys;
    std::map<size_t, std::function<void()>> meanwhile;  // key position -> work done just before it
    Records after;
    std::string first_row;  // the last screen shown
  };
  // The inner lambda keeps the pointer, not a copy of the text, so it must be given a string that
  // outlives the case, as the literals here do.
  auto use = [](const char* title) { return [title] { count_use(title); }; };
  // While Zed is typed over Alpha, a node raises the count from 10 to 11; the rename saves the
  // title alone and the file ends with Zed and 11. Typing a count of 12 replaces that 11, but
  // typing the 10 still on the screen is no change, so 11 stays. A use of an unknown title appends
  // a record with count 1, which is why the added New IGM can land in fifth place.
  const std::vector<Case> cases = {
      {"Esc after a count",
       kThree,
       kEsc,
       {{0, use("Alpha")}},
       {{"Alpha", 11}, {"Bravo", 20}, {"Charlie", 30}},
       "Record 1 of 3"},
      {"an arrow after a count",
       kThree,
       kRight + kEsc,
       {{1, use("Alpha")}},
       {{"Alpha", 11}, {"Bravo", 20}, {"Charlie", 30}},
       "Record 2 of 3"},
      {"a rename keeps the count made while it was typed",
       kThree,
       "NZed\r" + kEsc,
       {{4, use("Alpha")}},
       {{"Zed", 11}, {"Bravo", 20}, {"Charlie", 30}},
       "Record 1 of 3"},
      {"a rename to the same title writes nothing",
       kThree,
       "NAlpha\r" + kEsc,
       {{6, use("Alpha")}},
       {{"Alpha", 11}, {"Bravo", 20}, {"Charlie", 30}},
       "Record 1 of 3"},
      {"a count set by the sysop is the count",
       kThree,
       "U12\r" + kEsc,
       {{3, use("Alpha")}},
       {{"Alpha", 12}, {"Bravo", 20}, {"Charlie", 30}},
       "Record 1 of 3"},
      {"the count shown, typed again, writes nothing",
       kThree,
       "U10\r" + kEsc,
       {{3, use("Alpha")}},
       {{"Alpha", 11}, {"Bravo", 20}, {"Charlie", 30}},
       "Record 1 of 3"},
      {"a count of another record",
       kThree,
       "NZed\r" + kEsc,
       {{4, use("Charlie")}},
       {{"Zed", 10}, {"Bravo", 20}, {"Charlie", 31}},
       "Record 1 of 3"},
      {"add",
       kThree,
       "A" + kEsc,
       {{0, use("Charlie")}},
       {{"Alpha", 10}, {"Bravo", 20}, {"Charlie", 31}, {"New IGM", 1}},
       "Record 4 of 4"},
      {"add after a node's new record",
       kThree,
       "A" + kEsc,
       {{0, use("Delta")}},
       {{"Alpha", 10}, {"Bravo", 20}, {"Charlie", 30}, {"Delta", 1}, {"New IGM", 1}},
       "Record 5 of 5"},
      {"delete", kThree, kRight + "*" + kEsc, {{2, use("Charlie")}}, {{"Alpha", 10}, {"Charlie", 31}}, "Record 1 of 2"},
      {"delete of the record a node just counted",
       kThree,
       kRight + "*" + kEsc,
       {{2, use("Bravo")}},
       {{"Alpha", 10}, {"Charlie", 30}},
       "Record 1 of 2"},
      {"compaction",
       {{"Alpha", 10}, {"", 0}, {"Charlie", 30}},
       "S" + kEsc,
       {{0, use("Charlie")}},
       {{"Alpha", 10}, {"Charlie", 31}},
       "Record 1 of 2"},
      {"delete of the only record after a node's new one",
       {{"Only", 5}},
       "*" + kEsc,
       {{0, use("Other")}},
       {{"Other", 1}},
       "Record 1 of 1"},
      {"a rename follows its record through another editor's compaction",
       {{"Alpha", 10}, {"", 0}, {"Bravo", 20}},
       kLeft + "NZed\r" + kEsc,
       {{6,
         [this] {
           // One step left from record 1 reaches Bravo as record 3. The other editor's compaction
           // moves it to record 2 with one more use, and the new title must land there with the
           // count of 21.
           write_usage({{"Alpha", 10}, {"Bravo", 21}});
         }}},
       {{"Alpha", 10}, {"Zed", 21}},
       "Record 2 of 2"},
      {"a rename of a record another editor deleted changes nothing",
       kThree,
       kRight + "NZed\r" + kEsc,
       {{6,
         [this] {
           // With Bravo gone, Charlie has become record 2, the number being edited. A save that
           // went by number alone would rename Charlie.
           write_usage({{"Alpha", 10}, {"Charlie", 30}});
         }}},
       {{"Alpha", 10}, {"Charlie", 30}},
       "Record 2 of 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_usage(c.before);
    editor_record() = 1;
    BusyBoardKeyboard keyboard(c.keys, c.meanwhile);
    drive.system.keyboard = &keyboard;
    // EXPECT rather than ASSERT, so that a failure still reaches the next line. The keyboard is
    // local to this loop pass, and the system must not keep a pointer to it afterwards.
    EXPECT_EQ(usage_editor(), 0);
    drive.system.keyboard = &drive.keyboard;
    EXPECT_EQ(usage_bytes(), usage_file_bytes(c.after));
    EXPECT_EQ(row_text(1), "  ZOLT 4.0 DAT Editor  " + c.first_row);
    EXPECT_EQ(keyboard.remaining(), 0u);
  }
}

TEST_F(UsageEditorTest, SortDropsUntitledRecordsAndShowsTheFirst) {
  // The untitled records carry counts of 2 and 4, which are dropped with them: the title decides,
  // not the count. The two steps right make record 3 current, so showing record 1 afterwards is a
  // real move.
  write_usage({{"A", 1}, {"", 2}, {"C", 3}, {"", 4}});
  ASSERT_EQ(edit(kRight + kRight + "S" + kEsc), 0);
  EXPECT_EQ(usage_bytes(), usage_file_bytes({{"A", 1}, {"C", 3}}));
  EXPECT_EQ(row_text(1), "  ZOLT 4.0 DAT Editor  Record 1 of 2");
}

TEST_F(UsageEditorTest, SortOnOneRecordKeepsIt) {
  write_usage({{"Only", 5}});
  const std::string before = usage_bytes();
  ASSERT_EQ(edit("S" + kEsc), 0);
  // With nothing to drop, the compaction must give back the same bytes, header included.
  EXPECT_EQ(usage_bytes(), before);
  EXPECT_EQ(row_text(1), "  ZOLT 4.0 DAT Editor  Record 1 of 1");
  EXPECT_EQ(row_text(3), " IGM Name : Only");
}

TEST_F(UsageEditorTest, DeletingTheOnlyRecordDeletesTheFileAndEnds) {
  write_usage({{"Only", 5}});
  // The star is the last key queued, so the editor has to return by itself once the file is gone.
  ASSERT_EQ(edit("*"), 0);  // no Esc needed
  EXPECT_FALSE(drive.exists("ZOLT/ZOLT.DAT"));
}

// When no record keeps a title the compaction leaves no file, and the
// editor must end instead of reading or writing a record of it.
TEST_F(UsageEditorTest, SortThatLeavesNoFileEnds) {
  write_usage({{"", 1}, {"", 2}});
  ASSERT_EQ(edit("S"), 0);
  EXPECT_FALSE(drive.exists("ZOLT/ZOLT.DAT"));
}

TEST_F(UsageEditorTest, NothingToEditEndsAtOnce) {
  struct Case {
    const char* what;
    bool file;
    std::string bytes;
  };
  // The order matters: nothing removes the file between cases, so the one without a file must come
  // first. The header alone is a single 83-byte record of zeros, while the last case is a file of
  // no bytes at all.
  const std::vector<Case> cases = {
      {"no usage file", false, ""},
      {"a header only", true, usage_file_bytes({})},
      {"an empty file", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file) drive.write("ZOLT/ZOLT.DAT", c.bytes);
    // Blanks the screen so that an empty first row proves that this run drew nothing there.
    drive.screen.clear_window();
    ASSERT_EQ(edit("N"), 0);
    EXPECT_EQ(drive.keyboard.remaining(), 1u);  // no key was read
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(drive.exists("ZOLT/ZOLT.DAT"), c.file);
    if (c.file) {
      EXPECT_EQ(usage_bytes(), c.bytes);
    }
    // Takes the unread N off the queue; otherwise the next case would find two keys waiting
    // instead of one.
    drive.keyboard.read_key();
  }
}

// The record number stays for the run: a second start of the editor shows
// the record the first one left.
TEST_F(UsageEditorTest, RecordNumberLastsForTheRun) {
  write_usage(kThree);
  ASSERT_EQ(edit(kRight + kEsc), 0);
  // No step and no reset come between the two runs, so record 2 can only come from the number kept
  // by the first.
  ASSERT_EQ(edit(kEsc), 0);
  EXPECT_EQ(row_text(1), "  ZOLT 4.0 DAT Editor  Record 2 of 3");
}

}  // namespace
}  // namespace zolt
