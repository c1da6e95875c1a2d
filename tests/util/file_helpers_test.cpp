/*
 * Exercises the DOS-style file helpers on a temporary drive C: and compares the bytes left in the
 * system's files, the results returned and the console messages. Failures that end the program
 * arrive as a ProgramEnd exception, which the fixture turns into the message text so that a test
 * can compare it. The tests of the shared log fork real processes, because file-size limits and
 * locks between runs can't be shown inside one process; pipes and lock waits put their steps in
 * order, and the child's exit code reports what happened. Paths are written in mixed case and with
 * either slash on purpose, as the helpers must find the file regardless.
 */
#include "util/file_helpers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/child_exit.h"
#include "support/lock_wait.h"
#include "support/util_drive.h"
#include "util/file_lock.h"
#include "util/program_end.h"

namespace zolt {
namespace {

using testing::UtilDrive;

// Each test gets a drive of its own. runtime_error_of() gives a distinct text when the program did
// not end and another when it ended without a message, so a plain string comparison tells these
// apart. Exceptions other than ProgramEnd pass through and fail the test.
class FileHelpersTest : public ::testing::Test {
 protected:
  // Runs `op`, which must end the program with a run-time error, and gives
  // the message the local console received.
  std::string runtime_error_of(const std::function<void()>& op) {
    // Counted first, so that a line printed before `op` is not taken for its error message.
    size_t before = drive.front.lines.size();
    try {
      op();
    } catch (const ProgramEnd&) {
      if (drive.front.lines.size() > before) return drive.front.lines.back();
      return "<no message>";
    }
    return "<no run-time error>";
  }

  // A failed ASSERT in here returns from this helper only; the calling test goes on with the
  // failure recorded.
  void make_read_only(std::string_view dos) { ASSERT_TRUE(drive.fs().set_attributes(dos, dos_attr::kReadOnly).ok()); }

  UtilDrive drive;
};

TEST_F(FileHelpersTest, FileExists) {
  drive.write("Door/Readme.txt", "x");
  drive.write("EMPTY.TXT", "");
  drive.write("LOCKED.TXT", "x");
  make_read_only("LOCKED.TXT");
  drive.write(".hidden", "x");
  struct Case {
    const char* name;
    bool exists;
  };
  // Only a file counts: an empty name, a directory, the root and a wildcard pattern all give
  // false, even though *.TXT would match files present here. Read-only, empty and dot-named files
  // do exist.
  const std::vector<Case> cases = {
      {"", false},
      {"C:\\DOOR\\README.TXT", true},
      {"door/readme.txt", true},
      {"EMPTY.TXT", true},
      {"LOCKED.TXT", true},
      {".HIDDEN", true},
      {"C:\\DOOR", false},
      {"C:\\", false},
      {"MISSING.TXT", false},
      {"NODIR\\X.TXT", false},
      {"*.TXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_exists(c.name), c.exists);
  }
}

// Files of one directory that differ only in their extension are looked
// at together: the same answers as file_exists one by one, and one read of
// the directory for all of them.
TEST_F(FileHelpersTest, FilesExistTogether) {
  drive.write("LORD/zt1.sem", "x");  // a twin in another case counts
  drive.write("LORD/ZT1.TXT", "x");  // another extension is no answer
  drive.write("LORD/ZT12.BAT", "x");
  drive.make_dir("LORD/ZT1.DIR");
  drive.write("LORD/long-name.batch", "x");
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<bool> there;
    // A value of -1 leaves the number of reads unchecked.
    int64_t reads;  // directory reads beyond the root's
  };
  const std::vector<Case> cases = {
      {"neither", {"C:\\LORD\\ZT2.BAT", "C:\\LORD\\ZT2.SEM"}, {false, false}, 1},
      {"the semaphore in another case", {"C:\\LORD\\ZT1.BAT", "C:\\LORD\\ZT1.SEM"}, {false, true}, 1},
      {"a longer name part is another file", {"C:\\LORD\\ZT1.BAT", "C:\\LORD\\ZT12.BAT"}, {false, true}, -1},
      {"a directory is no file", {"C:\\LORD\\ZT1.DIR", "C:\\LORD\\ZT1.SEM"}, {false, true}, 1},
      {"a name that is not 8.3", {"C:\\LORD\\long-name.batch", "C:\\LORD\\ZT1.SEM"}, {true, true}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A separate view of the same directory gives the one-by-one answers, so these lookups add
    // nothing to the reads counted on drive.fs().
    DosView fresh({{'C', drive.system_path()}});
    DosView& fs = drive.fs();
    std::vector<bool> one_by_one;
    for (const std::string& name : c.names)
      one_by_one.push_back(fresh.get_attributes(name).ok() &&
                           (fresh.get_attributes(name).value & dos_attr::kDirectory) == 0);
    EXPECT_EQ(one_by_one, c.there);
    // This lookup comes before the counter is noted; otherwise the root's read would be counted as
    // one of the helper's.
    ASSERT_EQ(fs.get_attributes("C:\\LORD").code, 0);  // the root read, LORD found
    const int64_t before = fs.directory_reads();
    EXPECT_EQ(files_exist_together(c.names), c.there);
    if (c.reads >= 0) {
      EXPECT_EQ(fs.directory_reads() - before, c.reads);
    }
  }
}

TEST_F(FileHelpersTest, ReadsTextFileLinesAndTheSameLinesOfTheirBytes) {
  // `lines` is what count_lines, read_line, read_text_lines and text_lines must all agree on.
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  };
  // An empty file, or one holding only Ctrl-Z, still has one empty line, while a final CR LF opens
  // no further line. A line over 255 characters loses its tail up to the line end and does not
  // spill into the next. With 511 letters the CR is byte 512 and the LF byte 513, so a reader
  // working in 512-byte blocks meets them apart and must still count one line end.
  const std::vector<Case> cases = {
      {"empty file", "", {""}},
      {"CR LF lines", "abc\r\ndef\r\n", {"abc", "def"}},
      {"last line without CR LF", "abc\r\ndef", {"abc", "def"}},
      {"empty last line", "abc\r\n\r\n", {"abc", ""}},
      {"Ctrl-Z ends the file",
       "abc\r\n\x1A"
       "def\r\n",
       {"abc"}},
      {"Ctrl-Z inside a line",
       "ab\x1A"
       "cd",
       {"ab"}},
      {"only Ctrl-Z", "\x1A", {""}},
      {"over-long line is cut", std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
      {"LF and CR alone", "a\nb\rc", {"a", "b", "c"}},
      {"line across blocks", std::string(600, 'y') + "\r\nz", {std::string(255, 'y'), "z"}},
      {"CR LF split by a block end", std::string(511, 'a') + "\r\nb", {std::string(255, 'a'), "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.write("TEXT.TXT", c.content);
    const auto count = static_cast<int32_t>(c.lines.size());
    EXPECT_EQ(count_lines("TEXT.TXT"), count);
    for (int32_t k = 1; k <= count; ++k) EXPECT_EQ(read_line("text.txt", k), c.lines[static_cast<size_t>(k - 1)]) << k;
    EXPECT_EQ(read_line("TEXT.TXT", count + 1), "");
    EXPECT_EQ(read_line("TEXT.TXT", 0), "");
    EXPECT_EQ(read_text_lines("TEXT.TXT"), c.lines);
    EXPECT_EQ(text_lines(c.content), c.lines);
  }
}

TEST_F(FileHelpersTest, AbsentFilesAreOrdinaryResults) {
  EXPECT_EQ(count_lines("MISSING.TXT"), 0);
  EXPECT_EQ(count_lines(""), 0);
  EXPECT_EQ(read_line("MISSING.TXT", 1), "");
  EXPECT_EQ(read_line("", 1), "");
  EXPECT_EQ(record_count("MISSING.DAT", 83), 0);
  delete_file("MISSING.TXT");
  delete_file("NODIR\\*.*");
  copy_file("NOTHING.*", "ELSE.*");
  EXPECT_TRUE(drive.front.lines.empty());  // no "Copying" line for no match
  // Unlike count_lines and read_line, read_text_lines needs the file and ends the program without
  // it.
  EXPECT_EQ(runtime_error_of([] { read_text_lines("MISSING.TXT"); }),
            "Runtime error 2: cannot open C:\\MISSING.TXT: No such file or directory");
}

TEST_F(FileHelpersTest, AppendLine) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    bool replace;
    std::string line;
    std::string after;
  };
  // Ctrl-Z is looked for in the last 128 bytes only, and the file is cut at the first one found
  // there: in "a", CR, LF and three Ctrl-Z the cut is at offset 3. In the 202-byte file the search
  // starts at offset 74, so the Ctrl-Z at offset 1 stays and the line goes to the end.
  const std::vector<Case> cases = {
      {"creates a missing file", std::nullopt, false, "first", "first\r\n"},
      {"appends at the end", "one\r\n", false, "two", "one\r\ntwo\r\n"},
      {"replace leaves one line", "one\r\ntwo\r\n", true, "new", "new\r\n"},
      {"replace of a missing file", std::nullopt, true, "new", "new\r\n"},
      {"overwrites a final Ctrl-Z", "old\r\n\x1A", false, "new", "old\r\nnew\r\n"},
      {"drops what follows the Ctrl-Z", "old\r\n\x1Ajunk junk junk", false, "new", "old\r\nnew\r\n"},
      {"first Ctrl-Z of the last 128 bytes", "a\r\n\x1A\x1A\x1A", false, "b", "a\r\nb\r\n"},
      {"Ctrl-Z before the last 128 bytes stays", "a\x1A" + std::string(200, 'b'), false, "c",
       "a\x1A" + std::string(200, 'b') + "c\r\n"},
      {"line cut to 255", "", false, std::string(300, 'x'), std::string(255, 'x') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case begins without the file, so that one with no `before` really tests creation.
    std::filesystem::remove(drive.system_path("LOG.TXT"));
    if (c.before) drive.write("LOG.TXT", *c.before);
    append_line("C:\\LOG.TXT", c.line, c.replace);
    EXPECT_EQ(drive.read("LOG.TXT"), c.after);
    // append_shared_line takes no replace flag, so these cases have no counterpart there.
    if (c.replace) continue;
    // The shared log's append makes the same file.
    std::filesystem::remove(drive.system_path("LOG.TXT"));
    if (c.before) drive.write("LOG.TXT", *c.before);
    append_shared_line("C:\\LOG.TXT", c.line);
    EXPECT_EQ(drive.read("LOG.TXT"), c.after) << "shared";
  }
  // An empty name does nothing: the last case left one line in the log, and one is still counted.
  append_line("", "nothing", false);
  EXPECT_EQ(count_lines("C:\\LOG.TXT"), 1);
}

// Many lines in one open give the file that appending them one by one gives.
TEST_F(FileHelpersTest, AppendLinesAsAppendLineOfEach) {
  struct Case {
    const char* what;
    std::optional<std::string> before;
    std::vector<std::string_view> lines;
  };
  // The cases hold string_views, so this string has to live as long as they do.
  const std::string long_line(300, 'y');
  // With no lines the file must stay as it is, its Ctrl-Z included, because the loop of single
  // appends then never opens it. An empty string, by contrast, is a line and adds a CR LF.
  const std::vector<Case> cases = {
      {"creates a missing file", std::nullopt, {"one", "two", "three"}},
      {"after a final Ctrl-Z", "old\r\n\x1A", {"a", "b"}},
      {"after junk behind a Ctrl-Z", "old\r\n\x1Ajunk", {"a", "", "c"}},
      {"long lines cut", "x\r\n", {long_line, "z"}},
      {"no lines", "keep\r\n\x1A", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(drive.system_path("ONE.TXT"));
    std::filesystem::remove(drive.system_path("ALL.TXT"));
    if (c.before) {
      drive.write("ONE.TXT", *c.before);
      drive.write("ALL.TXT", *c.before);
    }
    for (std::string_view line : c.lines) append_line("C:\\ONE.TXT", line, false);
    append_lines("C:\\ALL.TXT", c.lines);
    EXPECT_EQ(drive.read("ALL.TXT"), drive.read("ONE.TXT"));
  }
}

TEST_F(FileHelpersTest, AppendToReadOnlyFileIsARuntimeError) {
  drive.write("LOG.TXT", "one\r\n");
  make_read_only("LOG.TXT");
  EXPECT_EQ(runtime_error_of([] { append_line("LOG.TXT", "two", false); }),
            "Runtime error 5: cannot open C:\\LOG.TXT: Permission denied");
  // The refusal comes at the open, before any cut or write, so the content is unchanged.
  EXPECT_EQ(drive.read("LOG.TXT"), "one\r\n");
}

// A refused write of an appended line (a full disk, a quota, the file-size
// limit, a disk error) is a run-time error with the system's reason, and no
// part of the line stays: for append_line after the cut at a final Ctrl-Z,
// and for the shared log's append at its one write.
TEST_F(FileHelpersTest, AnAppendThatCannotBeWrittenLeavesNoPartOfTheLine) {
  struct Case {
    const char* name;
    int error;
    const char* line;
  };
  // A lack of room in its three forms (disk, quota, size limit) is run-time error 39, and a device
  // error is 31. The text after the last colon is the system's own.
  const Case cases[] = {
      {"disk_full", ENOSPC, "Runtime error 39: cannot write C:\\LOG.TXT: No space left on device"},
      {"quota", EDQUOT, "Runtime error 39: cannot write C:\\LOG.TXT: Disk quota exceeded"},
      {"file_size_limit", EFBIG, "Runtime error 39: cannot write C:\\LOG.TXT: File too large"},
      {"disk_error", EIO, "Runtime error 31: cannot write C:\\LOG.TXT: Input/output error"},
  };
  struct Append {
    const char* name;
    const char* before;
    int64_t write_is_change;  // the line's write among the append's changes
    void (*append)();
  };
  // Both start from files whose end result is the same, "one" and its CR LF. For append_line the
  // cut at the Ctrl-Z is not undone when the write after it fails, so the Ctrl-Z is gone.
  const Append appends[] = {
      // The first change is the cut at the Ctrl-Z; the second, the line's write.
      {"append_line", "one\r\n\x1A", 2, [] { append_line("LOG.TXT", "two", false); }},
      {"append_shared_line", "one\r\n", 1, [] { append_shared_line("LOG.TXT", "two"); }},
  };
  for (const Append& a : appends) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(a.name) + " " + c.name);
      drive.write("LOG.TXT", a.before);
      // changes() is a running total, so the failing change is given relative to it: with 2 added,
      // the cut still succeeds and the line's write is refused.
      drive.fs().set_fault_plan(DosView::FaultPlan{drive.fs().changes() + a.write_is_change, false, c.error});
      EXPECT_EQ(runtime_error_of(a.append), c.line);
      // The plan is cleared before the next case sets up its file, which would otherwise run with
      // the fault still planned.
      drive.fs().set_fault_plan({});
      EXPECT_EQ(drive.read("LOG.TXT"), "one\r\n");
    }
  }
}

// The file-size limit lets the system take only the start of the line: that
// part is taken back (the line is the log's last) and the run ends as on a
// full disk.
TEST_F(FileHelpersTest, ASharedAppendCutShortIsTakenBack) {
  const std::string before = "one\r\n";
  drive.write("LOG.TXT", before);
  // The size limit holds for a whole process, so it is set in a child and the test's own writes
  // stay free of it.
  const pid_t child = fork();
  if (child == 0) {
    // By default the signal for passing the limit kills the process. Ignored, the write reports
    // the failure instead.
    DosView::ignore_file_size_signal();
    // The file has 5 bytes and the limit is 9, so just "a li" of the new line fits.
    const rlimit limit{before.size() + 4, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Stays 2 when the append returns normally, which would mean that the cut went unreported.
    int code = 2;
    try {
      append_shared_line("LOG.TXT", "a line longer than four bytes");
    } catch (const ProgramEnd&) {
      code = drive.front.lines.empty()                                                              ? 3
             : drive.front.lines.back().find("Runtime error 39: cannot write") != std::string::npos ? 0
                                                                                                    : 4;
    }
    // _exit skips destructors and the test framework's exit work, which belong to the parent.
    _exit(code);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(testing::wait_child_exit(child, 20000), 0) << "2: no run-time error; 3: no message; 4: another error";
  EXPECT_EQ(drive.read("LOG.TXT"), before);
}

// Another run's line lands after the cut part before it can be taken back
// (the cut run waits for the lock alone while the other appends): the cut
// part becomes a blank line of its own, and the other line stays whole.
TEST_F(FileHelpersTest, ACutAppendThatOthersFollowBecomesABlankLine) {
  const std::string before = "one\r\n";
  drive.write("LOG.TXT", before);
  // The child starts its append when a byte arrives here, which is after the parent has taken its
  // lock.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    // With its own copy of the write end closed, the child reads end of file if the parent gives
    // up, and does not wait forever.
    close(go[1]);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(2);
    DosView::ignore_file_size_signal();
    const rlimit limit{before.size() + 4, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      append_shared_line("LOG.TXT", "a line longer than four bytes");
    } catch (const ProgramEnd&) {
      _exit(0);
    }
    _exit(3);
  }
  ASSERT_GT(child, 0);
  close(go[0]);
  {
    // Another run at work on its line: the cut run's take-back waits for it.
    FileLock other("LOG.TXT", FileLock::Required, FileLock::Shared);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    // From here on the child has written its part and is blocked, so the next two steps run in a
    // known state.
    ASSERT_TRUE(testing::wait_for_lock_wait(child, 20000)) << "the cut run never waited to take its part back";
    EXPECT_EQ(drive.read("LOG.TXT"), before + "a li");
    // Lands right behind "a li", before the lock is let go at the end of this block.
    append_shared_line("LOG.TXT", "two");
  }
  EXPECT_EQ(testing::wait_child_exit(child, 20000), 0) << "2: no start; 3: no run-time error";
  // The part "a li" is 4 bytes, overwritten in place by two blanks and CR LF, also 4 bytes.
  // Nothing behind it moves, so the line "two" keeps its offset.
  EXPECT_EQ(drive.read("LOG.TXT"), before + "  \r\n" + "two\r\n");
}

// Appends of other runs at work (a shared lock held) do not hold up an
// append; a run that rewrites the log's end (the lock held exclusively)
// does, and the line lands after it is done.
TEST_F(FileHelpersTest, ASharedAppendWaitsOnlyForARewriteOfTheEnd) {
  struct Case {
    const char* name;
    FileLock::Kind held;
  };
  // `held` is what the parent holds while the child appends: shared must not delay it, exclusive
  // must.
  const Case cases[] = {{"another_append", FileLock::Shared}, {"a_rewrite_of_the_end", FileLock::Exclusive}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive.write("LOG.TXT", "one\r\n");
    // The lock is taken after the fork (a child would share it) and before
    // the child appends.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      char byte = 0;
      // Exit codes: 0 when the line was appended, 1 when the append threw, 2 when no start byte
      // came.
      int code = read(go[0], &byte, 1) == 1 ? 1 : 2;
      try {
        append_shared_line("LOG.TXT", "two");
        code = code == 1 ? 0 : code;
      } catch (...) {
      }
      _exit(code);
    }
    ASSERT_GT(child, 0);
    close(go[0]);
    // Held through a pointer so that it can be released at different points: before the child's
    // exit in the exclusive case, after it in the shared one.
    auto lock = std::make_unique<FileLock>("LOG.TXT", FileLock::Required, c.held);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    if (c.held == FileLock::Exclusive) {
      ASSERT_TRUE(testing::wait_for_lock_wait(child, 20000)) << "the append never waited for the rewrite";
      // The child is blocked on the lock and has written nothing yet.
      EXPECT_EQ(drive.read("LOG.TXT"), "one\r\n");
      lock.reset();
    }
    // In the shared case the lock is still held here, so the child's exit proves that it did not
    // wait for it.
    const std::optional<int> code = testing::wait_child_exit(child, 20000);
    // Without an exit code the child is killed and reaped, so that it can't write into the next
    // case's file.
    if (!code) kill(child, SIGKILL), waitpid(child, nullptr, 0);
    EXPECT_EQ(code, 0) << "the append waited for another append";
    lock.reset();
    EXPECT_EQ(drive.read("LOG.TXT"), "one\r\ntwo\r\n");
  }
}

// Several runs appending at once: every line lands whole and once, each
// run's lines in the order it wrote them.
TEST_F(FileHelpersTest, SharedAppendsAtOnceLoseAndTearNoLine) {
  constexpr int kRuns = 4;
  constexpr int kLines = 300;
  drive.write("LOG.TXT", "");
  std::vector<pid_t> children;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t child = fork();
    if (child == 0) {
      int code = 0;
      try {
        for (int n = 0; n < kLines; ++n)
          append_shared_line("LOG.TXT", "run " + std::to_string(run) + " line " + std::to_string(n) + " " +
                                            std::string(static_cast<size_t>(40 + n % 50), 'x'));
      } catch (...) {
        code = 1;
      }
      _exit(code);
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  for (const pid_t child : children) EXPECT_EQ(testing::wait_child_exit(child, 60000), 0);
  // The line number expected next from each run. The runs may interleave freely, but each one's
  // own numbers must rise by one.
  std::vector<int> next(kRuns, 0);
  int lines = 0;
  const std::string text = drive.read("LOG.TXT");
  for (size_t at = 0; at < text.size();) {
    // A search from the start of each line: a torn line shows up as a missing end here or as a
    // mismatch with the rebuilt text below.
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its end at " << at;
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    int run = -1;
    int n = -1;
    ASSERT_EQ(sscanf(line.c_str(), "run %d line %d", &run, &n), 2) << line;
    ASSERT_TRUE(run >= 0 && run < kRuns) << line;
    EXPECT_EQ(n, next[static_cast<size_t>(run)]) << line;
    EXPECT_EQ(line, "run " + std::to_string(run) + " line " + std::to_string(n) + " " +
                        std::string(static_cast<size_t>(40 + n % 50), 'x'));
    // Continues from the number found, so one lost line is reported once and not again for each
    // line after it.
    next[static_cast<size_t>(run)] = n + 1;
    ++lines;
  }
  EXPECT_EQ(lines, kRuns * kLines);
}

// The pattern *.BAK takes a match in any letter case but leaves D.BAK.OLD and LONGNAME.BAKUP,
// which don't fit 8.3. Cutting the extension BAKUP to three letters would delete the wrong file.
TEST_F(FileHelpersTest, DeleteFileTakesWildcards) {
  for (const char* f : {"A.BAK", "b.bak", "C.TXT", "D.BAK.OLD", "LONGNAME.BAKUP"}) drive.write(f, "x");
  drive.make_dir("Sub");
  delete_file("*.BAK");
  EXPECT_FALSE(drive.exists("A.BAK"));
  EXPECT_FALSE(drive.exists("b.bak"));
  EXPECT_TRUE(drive.exists("C.TXT"));
  EXPECT_TRUE(drive.exists("D.BAK.OLD"));
  EXPECT_TRUE(drive.exists("LONGNAME.BAKUP"));
  // A name without wildcards is deleted as it stands, 8.3 or not.
  drive.write("zolt-node1.log", "x");
  delete_file("ZOLT-NODE1.LOG");
  EXPECT_FALSE(drive.exists("zolt-node1.log"));
  EXPECT_TRUE(drive.exists("Sub"));
}

TEST_F(FileHelpersTest, DeletingWhatCannotBeDeletedIsARuntimeError) {
  drive.write("Lord/LOCKED.DAT", "keep");
  make_read_only("C:\\LORD\\LOCKED.DAT");
  drive.make_dir("Lord/Sub.Dat");
  struct Case {
    const char* name;
    std::string message;
  };
  // A file that can't be deleted is an error whether it was named outright or matched by a
  // pattern, unlike a missing one, which is passed over. The message gives the full path in
  // capitals, however the name was typed.
  const std::vector<Case> cases = {
      {"lord\\locked.dat", "Runtime error 5: cannot delete C:\\LORD\\LOCKED.DAT: Permission denied"},
      {"C:\\LORD\\L*.DAT", "Runtime error 5: cannot delete C:\\LORD\\LOCKED.DAT: Permission denied"},
      {"C:\\LORD\\SUB.DAT", "Runtime error 5: cannot delete C:\\LORD\\SUB.DAT: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runtime_error_of([&] { delete_file(c.name); }), c.message);
  }
  EXPECT_EQ(drive.read("Lord/LOCKED.DAT"), "keep");
}

TEST_F(FileHelpersTest, CopyFileBuildsDestinationNamesFromWildcards) {
  struct Case {
    const char* source;
    const char* destination;
    std::vector<std::string> lines;
    std::vector<std::string> made;  // system files below Dst
  };
  // A * in the destination takes that part from each source name: A.TXT to *.BAK gives A.BAK.
  // Names found by a pattern are shown in capitals, while a name typed without wildcards keeps its
  // case, so src\a.txt to NEW.* makes NEW.txt. *.* also matches a name without an extension, and a
  // fixed destination is written once for each match.
  const std::vector<Case> cases = {
      {"SRC\\*.TXT",
       "DST\\*.BAK",
       {"Copying SRC\\A.TXT to DST\\A.BAK", "Copying SRC\\B.TXT to DST\\B.BAK"},
       {"A.BAK", "B.BAK"}},
      {"src\\a.txt", "DST\\NEW.*", {"Copying src\\a.txt to DST\\NEW.txt"}, {"NEW.txt"}},
      {"SRC\\*.*",
       "C:\\DST\\*.*",
       {"Copying SRC\\A.TXT to C:\\DST\\A.TXT", "Copying SRC\\B.TXT to C:\\DST\\B.TXT",
        "Copying SRC\\C.DAT to C:\\DST\\C.DAT", "Copying SRC\\NOEXT to C:\\DST\\NOEXT"},
       {"A.TXT", "B.TXT", "C.DAT", "NOEXT"}},
      {"SRC\\*.XYZ", "DST\\*.*", {}, {}},
      {"SRC\\?.TXT",
       "DST\\ONE.DAT",
       {"Copying SRC\\A.TXT to DST\\ONE.DAT", "Copying SRC\\B.TXT to DST\\ONE.DAT"},
       {"ONE.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + std::string(" -> ") + c.destination);
    // Both directories are built anew, so that the list of files made holds this case's results
    // alone.
    std::filesystem::remove_all(drive.system_path("Src"));
    std::filesystem::remove_all(drive.system_path("Dst"));
    drive.write("Src/a.txt", "alpha");
    drive.write("Src/B.TXT", "bravo");
    drive.write("Src/C.DAT", "charlie");
    drive.write("Src/NOEXT", "none");
    drive.make_dir("Src/Dir.Txt");  // directories are not copied
    drive.make_dir("Dst");
    drive.front.lines.clear();
    copy_file(c.source, c.destination);
    EXPECT_EQ(drive.front.lines, c.lines);
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(drive.system_path("Dst")))
      made.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before the comparison.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, c.made);
  }
  EXPECT_EQ(drive.read("Dst/ONE.DAT"), "bravo");  // the last case: its last match wins
}

TEST_F(FileHelpersTest, CopyOneFile) {
  std::string big;
  // As 7 and 256 share no factor, any 256 steps in a row go through all byte values. Among them is
  // 0x1A, which must not end a copy as it ends a text file.
  for (int i = 0; i < 1500; ++i) big += static_cast<char>(i * 7);  // several blocks, every byte value
  drive.write("BIG.BIN", big);
  EXPECT_TRUE(copy_one_file("BIG.BIN", "COPY.BIN"));
  EXPECT_EQ(drive.read("COPY.BIN"), big);

  // Longer than the new content, so a destination overwritten without being cut would show a
  // leftover tail.
  drive.write("OLD.TXT", "a much longer old content");
  make_read_only("OLD.TXT");
  drive.write("NEW.TXT", "new");
  EXPECT_TRUE(copy_one_file("NEW.TXT", "old.txt"));  // a read-only destination is replaced
  EXPECT_EQ(drive.read("OLD.TXT"), "new");

  // The same file under another spelling. Emptying the destination before reading the source would
  // lose the content.
  EXPECT_TRUE(copy_one_file("NEW.TXT", "C:\\new.txt"));  // onto itself: left as it is
  EXPECT_EQ(drive.read("NEW.TXT"), "new");
}

TEST_F(FileHelpersTest, CopyFromReadOnlySourceIsARuntimeError) {
  drive.write("SRC.TXT", "x");
  make_read_only("SRC.TXT");
  EXPECT_EQ(runtime_error_of([] { copy_one_file("SRC.TXT", "DST.TXT"); }),
            "Runtime error 5: cannot open C:\\SRC.TXT: Permission denied");
  // The copy fails at opening the source, before a destination has been created.
  EXPECT_FALSE(drive.exists("DST.TXT"));
}

TEST_F(FileHelpersTest, CopyOntoAFullDiskRemovesThePartialFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  drive.write("SRC.TXT", "some data");
  // Writes to /dev/full fail with "no space left". The link makes the destination a full disk
  // without filling one.
  std::filesystem::create_symlink("/dev/full", drive.system_path("FULL.TXT"));
  // A failed write gives false here, where a source that can't be opened ends the program.
  EXPECT_FALSE(copy_one_file("SRC.TXT", "FULL.TXT"));
  // is_symlink looks at the link itself. It was the link that had to go, not the device it points
  // to.
  EXPECT_FALSE(std::filesystem::is_symlink(drive.system_path("FULL.TXT")));
  EXPECT_EQ(drive.read("SRC.TXT"), "some data");
}

TEST_F(FileHelpersTest, TextAndRecordFiles) {
  write_text_lines("DROP.TXT", {"one", "", std::string(300, 'z')});
  EXPECT_EQ(drive.read("DROP.TXT"), "one\r\n\r\n" + std::string(255, 'z') + "\r\n");
  std::vector<uint8_t> raw = read_raw_file("DROP.TXT");
  EXPECT_EQ(std::string(raw.begin(), raw.end()), drive.read("DROP.TXT"));

  create_empty_file("REC.DAT");
  EXPECT_EQ(record_count("REC.DAT", 4), 0);
  const std::array<uint8_t, 4> a{1, 2, 3, 4}, b{5, 6, 7, 8};
  write_record("REC.DAT", 0, a);
  write_record("REC.DAT", 1, b);
  // Record numbers start at 0. Rewriting record 0 replaces it in place, so the file stays at 8
  // bytes and both records now hold b.
  write_record("REC.DAT", 0, b);
  EXPECT_EQ(record_count("REC.DAT", 4), 2);
  // 8 bytes hold two records of 3, and the 2 bytes left over are not counted.
  EXPECT_EQ(record_count("REC.DAT", 3), 2);  // whole records only
  std::array<uint8_t, 4> got{};
  EXPECT_TRUE(read_record("REC.DAT", 1, got));
  EXPECT_EQ(got, b);
  EXPECT_TRUE(read_record("REC.DAT", 0, got));
  EXPECT_EQ(got, b);
  std::array<uint8_t, 3> partial{9, 9, 9};
  EXPECT_FALSE(read_record("REC.DAT", 2, partial));  // bytes 6-8: two left in the file
  // Record 2 of 3 bytes starts at offset 6, where 7 and 8 are the last bytes of the file. The rest
  // of the buffer is set to zero, not left at 9, and the result is false.
  EXPECT_EQ(partial, (std::array<uint8_t, 3>{7, 8, 0}));
  // write_record does not create the file; create_empty_file has to come first.
  EXPECT_EQ(runtime_error_of([&] { write_record("NONE.DAT", 0, a); }),
            "Runtime error 2: cannot open C:\\NONE.DAT: No such file or directory");
}

}  // namespace
}  // namespace zolt

namespace zolt {
namespace {

// An existing target is refused, where a plain POSIX rename would replace it. The refused call
// leaves the source in place, as the second call, made after the target is removed, moves that
// same file.
TEST_F(FileHelpersTest, RenameFileMovesOrFailsNamingBoth) {
  drive.write("A.TMP", "new");
  drive.write("B.DAT", "old");
  EXPECT_EQ(runtime_error_of([] { rename_file("A.TMP", "B.DAT"); }),
            "Runtime error 5: cannot rename C:\\A.TMP to C:\\B.DAT: File exists");
  std::filesystem::remove(drive.system_path("B.DAT"));
  rename_file("A.TMP", "B.DAT");
  EXPECT_EQ(drive.read("B.DAT"), "new");
  EXPECT_FALSE(drive.exists("A.TMP"));
}

}  // namespace
}  // namespace zolt
