// The built program's drop file under limits and failures: a file-size limit
// that falls inside the rewrite of INFO.<node> leaves the old file or the new
// one, never a mix, and ends the run with its run-time error; a drop file
// that is there but cannot be opened or read is told by its cause, not as a
// missing one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/door_process.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;

constexpr const char* kPrlimit = "/usr/bin/prlimit";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kUnshare = "/usr/bin/unshare";

class DropFileLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("zolt-dropfile-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ec;
    fs::remove_all(base_, ec);
    fs::create_directories(base_);
  }
  void TearDown() override {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base_, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(base_, ec);
  }

  // A sample board in base/name on which one visit has ended with Q, so
  // that the hub's own files are made.
  fs::path visited_board(const std::string& name) {
    const fs::path root = base_ / name;
    EXPECT_EQ(sample::make_sample_board(root.string()), "");
    std::ofstream(root / "keys", std::ios::binary) << "Q";
    DoorProcess door;
    EXPECT_EQ(start_visit(door, root, {}), true);
    EXPECT_EQ(door.wait_exit(30000), 0) << door.output();
    return root;
  }

  // Starts a visit on node 0 of the board at `root` that ends with Q,
  // through `wrapper` (a program and its arguments before the hub's).
  // `switches` go before the hub's /N0 and /P.
  static bool start_visit(DoorProcess& door, const fs::path& root, const std::vector<std::string>& wrapper,
                          const std::vector<std::string>& switches = {}) {
    std::vector<std::string> args;
    if (!wrapper.empty()) {
      args.assign(wrapper.begin() + 1, wrapper.end());
      args.emplace_back(ZOLT_BINARY);
    }
    args.insert(args.end(), switches.begin(), switches.end());
    args.insert(args.end(), {"/N0", "/PC:\\LORD"});
    door.set_working_dir((root / "ZOLT").string());
    return door.start(wrapper.empty() ? ZOLT_BINARY : wrapper.front(), args, testing::board_environment(root),
                      (root / "out.txt").string(), (root / "keys").string());
  }

  fs::path base_;
};

// Line 8 padded so that the fourteen lines make `size` bytes.
void pad_to(std::vector<std::string>& lines, size_t size) {
  size_t bytes = 0;
  for (const std::string& l : lines) bytes += l.size() + 2;
  lines[7] = "X" + std::string(size - bytes - 1, 'x');
}

std::string crlf_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// The drop file as LORD wrote it, and as the visit writes it back: lines 3
// and 12 change to "RIP NO" and "FOSSIL", which makes the new text longer,
// shorter or as long as the old.
struct LengthCase {
  const char* name;
  const char* rip_line;
  const char* fossil_line;
};
const LengthCase kLengths[] = {
    {"longer", "RIP", "FOSS"},             // 5 bytes longer
    {"shorter", "RIP NO NO", "FOSSILXX"},  // 5 bytes shorter
    {"same_length", "RIP", "FOSSILXXX"},   // as long, other bytes
};

// The 337-byte drop file of a length case, and the text the visit writes
// back over it.
struct DropTexts {
  std::string old;
  std::string fresh;
};
DropTexts drop_texts(const LengthCase& length) {
  const std::string status(250, 'S');
  std::vector<std::string> lines = {
      "0", "3", length.rip_line,    "FAIRY NO", "60",           "Arthur", "Arthur", "", "0",
      "0", "0", length.fossil_line, status,     "CLEAN MODE ON"};
  pad_to(lines, 337);
  DropTexts texts;
  texts.old = crlf_text(lines);
  lines[2] = "RIP NO";
  lines[11] = "FOSSIL";
  texts.fresh = crlf_text(lines);
  return texts;
}

struct SizeLimit {
  const char* name;
  int64_t (*bytes)(int64_t old, int64_t fresh);
};
const SizeLimit kSizeLimits[] = {
    {"a_third_in", [](int64_t old, int64_t) { return old / 3; }},
    {"at_the_old_end", [](int64_t old, int64_t) { return old; }},
    {"one_past_the_old_end", [](int64_t old, int64_t) { return old + 1; }},
    {"one_short_of_the_new_end", [](int64_t, int64_t fresh) { return fresh - 1; }},
    {"at_the_new_end", [](int64_t, int64_t fresh) { return fresh; }},
};

// A file-size limit (prlimit --fsize) at points in and around the rewrite of
// a 337-byte INFO.0, for a new text longer, shorter and as long: the file
// is the old one or the new one, whole; when it is the old, the run ends
// with the write's run-time error, exit code 0.
TEST_F(DropFileLimitsTest, AFileSizeLimitLeavesTheOldDropFileOrTheNew) {
  if (!fs::exists(kPrlimit)) GTEST_SKIP() << "no " << kPrlimit;
  for (const LengthCase& length : kLengths) {
    for (const SizeLimit& limit : kSizeLimits) {
      SCOPED_TRACE(std::string(length.name) + " " + limit.name);
      const fs::path root = visited_board(std::string(length.name) + "-" + limit.name);
      const auto [old, fresh] = drop_texts(length);
      std::ofstream(root / "LORD" / "INFO.0", std::ios::binary) << old;
      const int64_t bytes = limit.bytes(static_cast<int64_t>(old.size()), static_cast<int64_t>(fresh.size()));
      DoorProcess door;
      // The limit holds the program's output file too: the output goes
      // through a pipe, and the exit code after it.
      ASSERT_TRUE(start_visit(door, root,
                              {"/bin/sh", "-c",
                               std::string("{ ") + kPrlimit + " --fsize=" + std::to_string(bytes) +
                                   " \"$@\" 2>&1; echo \"exit $?\"; } | cat",
                               "sh"}));
      EXPECT_EQ(door.wait_exit(30000), 0) << door.output();
      const std::string after = testing::read_file(root / "LORD" / "INFO.0");
      const std::string output = door.output();
      EXPECT_NE(output.find("\nexit 0\n"), std::string::npos) << output;
      if (bytes >= static_cast<int64_t>(fresh.size())) {
        EXPECT_EQ(after, fresh) << output;
        EXPECT_EQ(output.find("cannot write C:\\LORD\\INFO.0"), std::string::npos) << output;
      } else {
        EXPECT_EQ(after, old) << after.size() << " bytes\n" << output;
        EXPECT_NE(output.find("C:\\LORD\\INFO.0 is as it was.\nRuntime error 39: cannot write C:\\LORD\\INFO.0: "
                              "File too large"),
                  std::string::npos)
            << output;
      }
    }
  }
}

// LORD's directory on a full disk (a 64 KiB tmpfs of the run's own mount
// namespace, filled up): a new text that the file's page holds is written
// over it; one that needs a new block (the shorter one, made whole through
// a temporary) cannot be written, and the old file stays, with the write's
// run-time error.
TEST_F(DropFileLimitsTest, AFullDiskLeavesTheOldDropFileOrTheNew) {
  if (!fs::exists(kUnshare) || system((std::string(kUnshare) + " -rm /bin/true 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no mount namespace for a tmpfs of the test's own";
  for (const LengthCase& length : kLengths) {
    SCOPED_TRACE(length.name);
    const fs::path root = visited_board(std::string("full-") + length.name);
    const auto [old, fresh] = drop_texts(length);
    std::ofstream(root / "LORD" / "INFO.0", std::ios::binary) << old;
    fs::create_directory(root / "SAVED");
    // LORD's files go onto the tmpfs, a filler takes the rest, the visit
    // runs, and the drop file is copied out before the tmpfs goes.
    const std::string script =
        "L=\"$0\"/LORD; cp -a \"$L/.\" \"$0/SAVED\" && mount -t tmpfs -o size=64k tmpfs \"$L\" && "
        "cp -a \"$0/SAVED/.\" \"$L\" && { dd if=/dev/zero of=\"$L/FILL\" bs=4096 2>/dev/null; true; } || exit 90; "
        "shift; \"$@\"; code=$?; cp \"$L/INFO.0\" \"$0/INFO.after\"; exit $code";
    DoorProcess door;
    ASSERT_TRUE(start_visit(door, root, {kUnshare, "-rm", "/bin/sh", "-c", script, root.string(), "--"}));
    EXPECT_EQ(door.wait_exit(30000), 0) << door.output();
    const std::string after = testing::read_file(root / "INFO.after");
    const std::string output = door.output();
    if (fresh.size() >= old.size()) {
      EXPECT_EQ(after, fresh) << output;
    } else {
      EXPECT_EQ(after, old) << after.size() << " bytes\n" << output;
      EXPECT_NE(output.find("C:\\LORD\\INFO.0 is as it was.\nRuntime error 39: cannot write C:\\LORD\\INFO.0: "
                            "No space left on device"),
                std::string::npos)
          << output;
    }
  }
}

// A drop file that is missing, or there but out of reach, and what the
// sysop is told: the missing file's own line only when it is missing.
struct ReachCase {
  const char* name;
  void (*make)(const fs::path& lord);  // turns the board's INFO.0 into the case
  bool other_user;                     // run as a user the permissions hold back (root is not)
  const char* told;
};

void remove_info(const fs::path& lord) { fs::remove(lord / "INFO.0"); }

const ReachCase kReach[] = {
    {"missing", remove_info, false, "Error opening INFO.* File! C:\\LORD\\INFO.0\n"},
    {"a_directory",
     [](const fs::path& lord) {
       remove_info(lord);
       fs::create_directory(lord / "INFO.0");
     },
     false, "Error opening INFO.* File! C:\\LORD\\INFO.0\n"},
    {"directory_not_searchable", [](const fs::path& lord) { fs::permissions(lord, fs::perms(0666)); }, true,
     "Cannot open INFO.* File! C:\\LORD\\INFO.0: Permission denied\n"},
    {"a_loop_of_links",
     [](const fs::path& lord) {
       remove_info(lord);
       fs::create_symlink("INFO.LNK", lord / "INFO.0");
       fs::create_symlink("INFO.0", lord / "INFO.LNK");
     },
     false, "Cannot open INFO.* File! C:\\LORD\\INFO.0: Too many levels of symbolic links\n"},
    {"a_read_error",
     [](const fs::path& lord) {
       // Reading a process's memory from address 0 fails with EIO.
       remove_info(lord);
       fs::create_symlink("/proc/self/mem", lord / "INFO.0");
     },
     false, "Cannot read INFO.* File! C:\\LORD\\INFO.0: Input/output error\n"},
};

// Each case's run stops the door with its line on the local console and in
// the log, exit code 0; none says "Not found!". The runs go at once (each
// stop waits its 5 seconds).
TEST_F(DropFileLimitsTest, ADropFileOutOfReachIsToldByItsCause) {
  struct Run {
    const ReachCase* c;
    fs::path root;
    std::unique_ptr<DoorProcess> door;
  };
  std::vector<Run> runs;
  for (const ReachCase& c : kReach) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> wrapper;
    if (c.other_user && geteuid() == 0) {
      if (!fs::exists(kSetpriv)) continue;
      wrapper = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    Run run{&c, visited_board(c.name), std::make_unique<DoorProcess>()};
    if (c.other_user && geteuid() == 0) {
      for (const auto& e : fs::recursive_directory_iterator(run.root))
        fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
      fs::permissions(run.root, fs::perms::all, fs::perm_options::add);
    }
    c.make(run.root / "LORD");
    ASSERT_TRUE(start_visit(*run.door, run.root, wrapper));
    runs.push_back(std::move(run));
  }
  EXPECT_EQ(runs.size(), std::size(kReach)) << "cases not run (no setpriv)";
  for (Run& run : runs) {
    SCOPED_TRACE(run.c->name);
    EXPECT_EQ(run.door->wait_exit(30000), 0) << run.door->output();
    const std::string output = run.door->output();
    EXPECT_NE(output.find(run.c->told), std::string::npos) << output;
    EXPECT_EQ(output.find("Not found!"), std::string::npos) << output;
    const std::string told(run.c->told, std::strlen(run.c->told) - 1);
    EXPECT_NE(testing::read_file(run.root / "ZOLT" / "ZOLT.LOG").find(told + "\r\n"), std::string::npos)
        << testing::read_file(run.root / "ZOLT" / "ZOLT.LOG");
  }
}

// A node file (/G) in a directory that the run's user may not search is
// not a missing one: the run ends with the look's run-time error, and
// neither runs on without it nor says that it is missing.
TEST_F(DropFileLimitsTest, ANodeFileThatCannotBeLookedAtIsToldByItsCause) {
  std::vector<std::string> wrapper;
  if (geteuid() == 0) {
    if (!fs::exists(kSetpriv)) GTEST_SKIP() << "no " << kSetpriv;
    wrapper = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  const fs::path root = visited_board("node_file");
  fs::create_directory(root / "CFG");
  std::ofstream(root / "CFG" / "NODE0.CFG") << "LOCAL\r\n";
  for (const auto& e : fs::recursive_directory_iterator(root))
    fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(root, fs::perms::all, fs::perm_options::add);
  fs::permissions(root / "CFG", fs::perms(0666));
  DoorProcess door;
  ASSERT_TRUE(start_visit(door, root, wrapper, {"/GC:\\CFG\\NODE0.CFG"}));
  EXPECT_NE(door.wait_exit(30000), -1);
  const std::string output = door.output();
  EXPECT_NE(output.find("Runtime error 5: cannot look for C:\\CFG\\NODE0.CFG: Permission denied"), std::string::npos)
      << output;
  EXPECT_EQ(output.find("is missing!"), std::string::npos) << output;
  EXPECT_EQ(output.find("Where would you like to go"), std::string::npos) << output;
}

// Out of file descriptors (prlimit --nofile at each count from 4 to 9, which
// runs out at one step or another of the start): wherever the drop file's
// open is the one that fails, the sysop reads "Too many open files", and no
// run says that the drop file was not found.
TEST_F(DropFileLimitsTest, ADescriptorLimitIsToldAsTooManyOpenFiles) {
  if (!fs::exists(kPrlimit)) GTEST_SKIP() << "no " << kPrlimit;
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' own checks need descriptors (the type check reads an
  // object's memory through a pipe): under a limit of a few they stop the
  // program before its drop file is reached.
  GTEST_SKIP() << "a sanitized program needs descriptors of its own";
#endif
  struct Run {
    int nofile;
    fs::path root;
    std::unique_ptr<DoorProcess> door;
  };
  std::vector<Run> runs;
  for (int nofile = 4; nofile <= 9; ++nofile) {
    Run run{nofile, visited_board("nofile-" + std::to_string(nofile)), std::make_unique<DoorProcess>()};
    ASSERT_TRUE(start_visit(*run.door, run.root, {kPrlimit, "--nofile=" + std::to_string(nofile)}));
    runs.push_back(std::move(run));
  }
  int told = 0;
  for (Run& run : runs) {
    SCOPED_TRACE("nofile " + std::to_string(run.nofile));
    EXPECT_EQ(run.door->wait_exit(30000), 0) << run.door->output();
    const std::string output = run.door->output();
    EXPECT_EQ(output.find("Not found!"), std::string::npos) << output;
    EXPECT_EQ(output.find("Error opening INFO.* File!"), std::string::npos) << output;
    if (output.find("INFO.* File! C:\\LORD\\INFO.0") == std::string::npos) continue;
    ++told;
    EXPECT_NE(output.find("Cannot open INFO.* File! C:\\LORD\\INFO.0: Too many open files\n"), std::string::npos)
        << output;
  }
  EXPECT_GT(told, 0) << "no limit reached the drop file's open";
}

}  // namespace
}  // namespace zolt
