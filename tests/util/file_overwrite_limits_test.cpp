// What a small file written over itself (LORD's drop file, the time carry)
// holds when a file-size limit, a full disk or a quota cuts the write: the
// old bytes or the new ones, never a mix, and the run ends with the cut's
// run-time error. Each case runs in a child process, which alone carries the
// limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "support/child_exit.h"
#include "support/util_drive.h"
#include "util/file_replace.h"
#include "util/program_end.h"

namespace zolt {
namespace {

using testing::UtilDrive;

// What a limit cuts.
enum class Limit {
  FileSize,  // RLIMIT_FSIZE at `amount` bytes
  Space,     // the DOS view's space seam: `amount` bytes left to grow files by
  FullDisk,  // a tmpfs that is full, mounted over the file's directory
};

struct LimitCase {
  const char* name;
  Limit limit;
  int error;
  // The amount for an old file of `old` bytes and new bytes of `fresh`.
  int64_t (*amount)(int64_t old, int64_t fresh);
};

const LimitCase kLimits[] = {
    {"size_limit_a_third_in", Limit::FileSize, EFBIG, [](int64_t old, int64_t) { return old / 3; }},
    {"size_limit_at_the_old_end", Limit::FileSize, EFBIG, [](int64_t old, int64_t) { return old; }},
    {"size_limit_one_past_the_old_end", Limit::FileSize, EFBIG, [](int64_t old, int64_t) { return old + 1; }},
    {"size_limit_at_the_new_end", Limit::FileSize, EFBIG, [](int64_t, int64_t fresh) { return fresh; }},
    {"disk_full_three_bytes_left", Limit::Space, ENOSPC, [](int64_t, int64_t) { return int64_t{3}; }},
    {"disk_full_nothing_left", Limit::Space, ENOSPC, [](int64_t, int64_t) { return int64_t{0}; }},
    {"quota_three_bytes_left", Limit::Space, EDQUOT, [](int64_t, int64_t) { return int64_t{3}; }},
    {"full_tmpfs", Limit::FullDisk, ENOSPC, [](int64_t, int64_t) { return int64_t{0}; }},
};

// The two ways the file is written: over itself within one page, or whole
// through a temporary (over a page).
struct SizeCase {
  const char* name;
  size_t old_size;
};
const SizeCase kSizes[] = {{"one_page", 337}, {"over_a_page", kOnePageBytes + 904}};

struct LengthCase {
  const char* name;
  int delta;  // new length less old
};
const LengthCase kLengths[] = {{"longer", 5}, {"shorter", -5}, {"same_length", 0}};

// CR LF lines of `fill` characters, `size` bytes in all.
std::string text_of(size_t size, char fill) {
  std::string s;
  while (s.size() < size) s += s.size() % 40 == 38 ? '\r' : s.size() % 40 == 39 ? '\n' : fill;
  return s;
}

// Makes the system directory `dir` a tmpfs of this process's own (a mount
// namespace of its own) that holds only `old` as INFO.1 and is full; false
// when the system does not let it.
bool mount_full_tmpfs(const std::string& dir, const std::string& old) {
  if (unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  std::ofstream(dir + "/INFO.1", std::ios::binary) << old;
  const int fd = open((dir + "/FILL").c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  const std::string page(kOnePageBytes, 'f');
  while (write(fd, page.data(), page.size()) > 0) {
  }
  const bool full = errno == ENOSPC;
  close(fd);
  return full;
}

// What a child's write came to, as it hands it to the parent.
struct Outcome {
  bool ran = false;      // the child got as far as the write
  bool ended = false;    // the run ended (a run-time error)
  std::string status;    // try_overwrite_small_file's code and reason
  std::string lines[2];  // the console's last two lines when it ended
  std::string bytes;     // the file's bytes afterwards, as the child saw them
};

// Runs the write in a child under the limit and reads back its outcome.
Outcome write_under_limit(UtilDrive& drive, const LimitCase& limit, int64_t amount, const std::string& dos_name,
                          const std::string& old, const std::string& fresh, bool try_form) {
  int result[2];
  Outcome outcome;
  if (pipe(result) != 0) return outcome;
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    std::string report;
    bool ready = true;
    switch (limit.limit) {
      case Limit::FileSize: {
        DosView::ignore_file_size_signal();
        const rlimit l{static_cast<rlim_t>(amount), RLIM_INFINITY};
        ready = setrlimit(RLIMIT_FSIZE, &l) == 0;
        break;
      }
      case Limit::Space:
        drive.fs().set_space_left(amount, limit.error);
        break;
      case Limit::FullDisk:
        ready = mount_full_tmpfs(drive.system_path("FULL"), old);
        break;
    }
    if (ready) {
      report = "ran\n";
      try {
        if (try_form) {
          const DosStatus s = try_overwrite_small_file(dos_name, fresh);
          report += "status\n" + std::to_string(s.code) + " " + s.reason + "\n";
        } else {
          overwrite_small_file(dos_name, fresh);
          report += "returned\n";
        }
      } catch (const ProgramEnd&) {
        const auto& lines = drive.front.lines;
        report += "ended\n";
        for (size_t i = lines.size() >= 2 ? lines.size() - 2 : 0; i < lines.size(); ++i) report += lines[i] + "\n";
      }
      // The file as the child sees it (a tmpfs of its own).
      std::ifstream in(drive.system_path(limit.limit == Limit::FullDisk ? "FULL/INFO.1" : "INFO.1"), std::ios::binary);
      report += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const bool sent = write(result[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(sent ? 0 : 1);
  }
  close(result[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.append(buffer, static_cast<size_t>(n));
  }
  close(result[0]);
  if (child < 0 || testing::wait_child_exit(child, 20000) != 0) return outcome;
  auto take_line = [&report] {
    const size_t end = report.find('\n');
    std::string line = report.substr(0, end);
    report.erase(0, end == std::string::npos ? report.size() : end + 1);
    return line;
  };
  if (take_line() != "ran") return outcome;
  outcome.ran = true;
  const std::string how = take_line();
  if (how == "status") outcome.status = take_line();
  if (how == "ended") {
    outcome.ended = true;
    outcome.lines[0] = take_line();
    outcome.lines[1] = take_line();
  }
  outcome.bytes = report;  // what is left
  return outcome;
}

// Limits × the two ways of writing × longer, shorter and the same length:
// the file holds exactly its old bytes or exactly its new ones, and when it
// holds the old the run ends with the limit's run-time error (or, for the
// time carry's form, gives its code and reason back).
TEST(OverwriteUnderLimitsTest, TheFileIsTheOldOrTheNewAndTheRunEndsWithItsError) {
  int full_disk_skipped = 0;
  for (const bool try_form : {false, true}) {
    for (const LimitCase& limit : kLimits) {
      for (const SizeCase& size : kSizes) {
        for (const LengthCase& length : kLengths) {
          SCOPED_TRACE(std::string(try_form ? "try_overwrite " : "overwrite ") + limit.name + " " + size.name + " " +
                       length.name);
          UtilDrive drive;
          const std::string old = text_of(size.old_size, 'o');
          const std::string fresh = text_of(size.old_size + static_cast<size_t>(length.delta), 'n');
          const bool on_tmpfs = limit.limit == Limit::FullDisk;
          drive.make_dir("FULL");
          drive.write(on_tmpfs ? "FULL/INFO.1" : "INFO.1", old);
          const std::string dos_name = on_tmpfs ? "C:\\FULL\\INFO.1" : "C:\\INFO.1";
          const auto old_size = static_cast<int64_t>(old.size());
          const auto new_size = static_cast<int64_t>(fresh.size());
          const int64_t amount = limit.amount(old_size, new_size);
          const Outcome outcome = write_under_limit(drive, limit, amount, dos_name, old, fresh, try_form);
          if (on_tmpfs && !outcome.ran) {
            ++full_disk_skipped;
            continue;
          }
          ASSERT_TRUE(outcome.ran);
          const std::string& after = outcome.bytes;
          // Written over itself only when it fits a page and does not shrink.
          const bool in_place = fresh.size() <= kOnePageBytes && fresh.size() >= old.size();
          const int64_t grows = in_place ? new_size - old_size : new_size;
          const bool fits = limit.limit == Limit::FileSize ? amount >= new_size
                            : limit.limit == Limit::Space  ? amount >= grows
                                                           : in_place;  // a full page takes more bytes
          const std::string reason = std::strerror(limit.error);
          if (fits) {
            EXPECT_EQ(after, fresh) << "not the new bytes";
            EXPECT_FALSE(outcome.ended) << outcome.lines[1];
            if (try_form) {
              EXPECT_EQ(outcome.status, "0 ");
            }
          } else {
            EXPECT_EQ(after, old) << "not the old bytes (" << after.size() << " bytes)";
            if (try_form) {
              EXPECT_EQ(outcome.status, "39 " + reason);
            } else {
              ASSERT_TRUE(outcome.ended) << "no run-time error";
              EXPECT_EQ(outcome.lines[0], dos_name + " is as it was.");
              EXPECT_EQ(outcome.lines[1], "Runtime error 39: cannot write " + dos_name + ": " + reason);
            }
          }
        }
      }
    }
  }
  if (full_disk_skipped > 0)
    std::cout << "[ NOTE ] a tmpfs could not be mounted: " << full_disk_skipped << " full-disk cases not run\n";
}

// The cut write cannot be taken back either (the put back fails as well):
// the line before the run-time error says that the file may hold part of
// its new bytes instead of promising the old ones.
TEST(OverwriteUnderLimitsTest, ACutThatCannotBeTakenBackIsNotCalledTheOldFile) {
  UtilDrive drive;
  const std::string old = text_of(337, 'o');
  const std::string fresh = text_of(342, 'n');
  drive.write("INFO.1", old);
  drive.fs().set_space_left(3, ENOSPC);
  // The first change is the cut write, the second the put back.
  drive.fs().set_fault_plan(DosView::FaultPlan{drive.fs().changes() + 2, false, EIO});
  EXPECT_THROW(overwrite_small_file("C:\\INFO.1", fresh), ProgramEnd);
  drive.fs().set_fault_plan({});
  drive.fs().set_space_left(-1, 0);
  const auto& lines = drive.front.lines;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "C:\\INFO.1 may hold part of its new text: a cut write could not be taken back.");
  EXPECT_EQ(lines.back(), "Runtime error 39: cannot write C:\\INFO.1: No space left on device");
  EXPECT_FALSE(drive.exists(replacement_name("INFO.1")));
}

}  // namespace
}  // namespace zolt
