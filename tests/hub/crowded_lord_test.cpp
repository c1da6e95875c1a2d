// The built program on a board whose LORD directory holds thousands of
// other files: a start on the board in use looks up the names it needs
// one by one and answers the missing ones from the record of the
// directory that an earlier start left in the hub's directory, so it never
// reads LORD's directory; names made there since, in any case, are still
// found, and a killed run's temporary still goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/directory_age.h"
#include "support/door_process.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;
using testing::wait_until_unchanged_for;

constexpr const char* kStrace = "/usr/bin/strace";
constexpr int kOtherFiles = 3000;

// The name of the temporary a writer of process id `pid` makes.
std::string temporary_of(pid_t pid) {
  char name[16];
  std::snprintf(name, sizeof name, "~Z%06X.$$$", static_cast<unsigned>(pid));
  return name;
}

// A process id that no process has now: a child's that has ended.
pid_t ended_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class CrowdedLordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-crowded-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ec;
    fs::remove_all(root_, ec);
    ASSERT_EQ(sample::make_sample_board(root_.string()), "");
    for (int i = 0; i < kOtherFiles; ++i) std::ofstream(root_ / "LORD" / ("F" + std::to_string(i) + ".TXT"));
    std::ofstream(root_ / "keys", std::ios::binary) << "Q";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A local visit on node 0 that quits at the main menu, run by `program`
  // with `args` before the program's own (strace's); its exit code.
  int visit(const std::string& program = ZOLT_BINARY, std::vector<std::string> args = {}) {
    if (program != ZOLT_BINARY) args.push_back(ZOLT_BINARY);
    args.insert(args.end(), {"/N0", "/PC:\\LORD"});
    std::map<std::string, std::string> env = testing::board_environment(root_);
    // A sanitized build's leak check cannot run under a tracer.
    if (program == kStrace) env["ASAN_OPTIONS"] = "detect_leaks=0";
    DoorProcess door;
    door.set_working_dir((root_ / "ZOLT").string());
    if (!door.start(program, args, env, (root_ / "out.txt").string(), (root_ / "keys").string())) return -1;
    return door.wait_exit(30000);
  }
  // The first start moves the sample's places (LORD's list changes); the
  // next, once LORD's directory has settled, reads it and leaves its record.
  void use_the_board() {
    ASSERT_EQ(visit(), 0) << output();
    ASSERT_TRUE(wait_until_unchanged_for((root_ / "LORD").string(), 2100));
    ASSERT_EQ(visit(), 0) << output();
    ASSERT_TRUE(fs::exists(root_ / "ZOLT" / "LORDDIR.ZLT"));
  }
  std::string output() const { return testing::read_file(root_ / "out.txt"); }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines = testing::crlf_lines(testing::read_file(root_ / "ZOLT" / "ZOLT.LOG"));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  static bool strace_works() {
    DoorProcess probe;
    return fs::exists(kStrace) && probe.start(kStrace, {"-o", "/dev/null", "/bin/true"}, {}, "/dev/null") &&
           probe.wait_exit(10000) == 0;
  }
  // The files a visit opened (strace), its exit code checked.
  std::string traced_visit() {
    const fs::path trace = root_ / "trace.txt";
    EXPECT_EQ(visit(kStrace, {"-f", "-o", trace.string(), "-e", "trace=openat"}), 0) << output();
    return testing::read_file(trace);
  }
  // How often the traced visit opened LORD's directory to read it.
  size_t lord_directory_reads(const std::string& traced) const {
    return testing::count_of(traced, "\"" + (root_ / "LORD").string() + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY");
  }

  fs::path root_;
};

TEST_F(CrowdedLordTest, AStartOnTheBoardInUseDoesNotReadLordsDirectory) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (scripts/deps installs it)";
  // LORD's player file in mixed case, as a copy from another system may
  // leave it: only a case twin reaches PLAYER.DAT.
  fs::rename(root_ / "LORD" / "PLAYER.DAT", root_ / "LORD" / "Player.Dat");
  use_the_board();

  const std::string traced = traced_visit();
  const std::string lord = (root_ / "LORD").string();
  // The trace is of the start: it opened the drop file.
  ASSERT_NE(traced.find("\"" + lord + "/INFO.0\""), std::string::npos) << traced;
  EXPECT_EQ(lord_directory_reads(traced), 0u) << traced;
  // The player was found through the case twin, and the menu shown.
  EXPECT_NE(output().find("Where would you like to go"), std::string::npos) << output();
  EXPECT_NE(traced.find("\"" + lord + "/Player.Dat\""), std::string::npos) << traced;
}

// A return from an IGM: the launch batch and the semaphore are there and
// go, which changes LORD's directory; the rest of the start takes the
// record however old (the lock file of an earlier release looked for
// beside LORD's list, the temporaries) and still reads nothing there.
TEST_F(CrowdedLordTest, AReturnFromAnIgmDoesNotReadLordsDirectory) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (scripts/deps installs it)";
  use_the_board();
  std::ofstream(root_ / "LORD" / "ZT0.BAT") << "the launch\r\n";
  std::ofstream(root_ / "LORD" / "ZT0.SEM") << "";
  const std::string traced = traced_visit();
  EXPECT_EQ(lord_directory_reads(traced), 0u) << traced;
  EXPECT_FALSE(fs::exists(root_ / "LORD" / "ZT0.BAT"));
  EXPECT_FALSE(fs::exists(root_ / "LORD" / "ZT0.SEM"));
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find("returned to ZOLT."), std::string::npos) << lines[lines.size() - 2];
}

// A temporary whose writer was at work when the record was made, and was
// killed before the next start: that start finds it in the record (LORD's
// directory unchanged since) and removes it.
TEST_F(CrowdedLordTest, AKilledWritersTemporaryInTheRecordGoesAtTheNextStart) {
  const pid_t writer = fork();
  if (writer == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(writer, 0);
  const fs::path temporary = root_ / "LORD" / temporary_of(writer);
  std::ofstream(temporary) << "half";
  use_the_board();
  EXPECT_TRUE(fs::exists(temporary)) << "its writer was at work";
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  ASSERT_EQ(visit(), 0) << output();
  EXPECT_FALSE(fs::exists(temporary));
}

// Names made in LORD's directory after the record: the directory has
// changed, so the start reads it and finds them, in any case.
struct MadeSinceCase {
  const char* name;
  std::function<std::string()> entry;  // the name made in LORD's directory
  bool returned;                       // the start logs a return from an IGM
};

const MadeSinceCase kMadeSince[] = {
    {"semaphore_in_lower_case", [] { return std::string("zt0.sem"); }, true},
    {"semaphore_in_mixed_case", [] { return std::string("Zt0.Sem"); }, true},
    {"a_dead_writers_temporary", [] { return temporary_of(ended_pid()); }, false},
};

class MadeSinceTest : public CrowdedLordTest, public ::testing::WithParamInterface<MadeSinceCase> {};

TEST_P(MadeSinceTest, IsFoundByTheNextStart) {
  const MadeSinceCase& c = GetParam();
  use_the_board();
  const fs::path made = root_ / "LORD" / c.entry();
  std::ofstream(made) << "made since";
  ASSERT_EQ(visit(), 0) << output();
  EXPECT_FALSE(fs::exists(made));
  // The start's own line comes before the exited line of its Q.
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find(c.returned ? "returned to ZOLT." : "entered ZOLT."), std::string::npos)
      << lines[lines.size() - 2];
  EXPECT_NE(lines.back().find("exited ZOLT"), std::string::npos) << lines.back();
}

INSTANTIATE_TEST_SUITE_P(Names, MadeSinceTest, ::testing::ValuesIn(kMadeSince), testing::CaseName());

}  // namespace
}  // namespace zolt
