#include "install/shell_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_drive.h"

namespace zolt {
namespace {

using testing::TempDrive;

// One single-quoted word for /bin/sh.
std::string sh_word(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Whether process `pid` has ended (gone, or a zombie nobody reaped yet)
// within `limit_ms`; it is not our child, so its pidfd tells.
bool process_ends(pid_t pid, int limit_ms) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return errno == ESRCH;
  pollfd p{pidfd, POLLIN, 0};
  int n = 0;
  while ((n = poll(&p, 1, limit_ms)) < 0 && errno == EINTR) {
  }
  close(pidfd);
  return n == 1;
}

void make_executable(const std::string& path) {
  std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
}

// The loop run by sh against a stand-in hub: a small script that logs how
// it was started and, on its first run only, chooses an IGM (writes the
// node's launch batch as the hub does) and ends with exit code 1.
class ShellLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.make_dir(kHub);
    drive.make_dir("LORD");
    hub_dir = drive.system_path(kHub);
    lord_dir = drive.system_path("LORD");
  }

  ShellLoop loop() const {
    return {hub_dir, lord_dir, "C:\\LORD\\", hub_dir + "/zolt", "C=" + drive.system_path(), ""};
  }

  // The stand-in hub. `igm_line` is what it writes as the launch batch's
  // first line (nothing is written when `choose` is false).
  void stand_in(const std::string& igm_line, bool choose = true, int code = 1) {
    std::string s = "#!/bin/sh\n";
    s += "printf '%s|%s|%s\\n' \"$PWD\" \"$*\" \"$ZOLT_DRIVES\" >> runs.log\n";
    s += "if [ -f " + sh_word(lord_dir + "/ZT3.SEM") + " ]; then echo yes; else echo no; fi >> semaphore.log\n";
    s += "if [ -f once ]; then " + second_run + "; fi\n";
    s += ": > once\n";
    if (choose)
      s += "printf '%s\\r\\nECHO .> C:\\\\LORD\\\\ZT3.SEM\\r\\n' " + sh_word(igm_line) + " > " +
           sh_word(lord_dir + "/ZT3.BAT") + "\n";
    s += "exit " + std::to_string(code) + "\n";
    drive.write(std::string(kHub) + "/zolt", s);
    make_executable(hub_dir + "/zolt");
  }

  // Runs the loop with sh, its standard input from `input`; gives its
  // exit code.
  int run_loop(const std::string& args, const std::string& environment = "", const std::string& input = "/dev/null") {
    drive.write("zolt.sh", shell_loop_text(loop()));
    std::string command = "cd " + sh_word(drive.system_path()) + " && " + environment + " sh ./zolt.sh " + args + " <" +
                          sh_word(input) + " >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::string text = drive.read(std::string(kHub) + "/runs.log");
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  std::string run_line(const std::string& args) const { return hub_dir + "|" + args + "|C=" + drive.system_path(); }

  // Whether the semaphore was there at each of the hub's starts.
  std::string semaphore_seen() const { return drive.read(std::string(kHub) + "/semaphore.log"); }

  static constexpr const char* kHub = "hub's place";
  // What the stand-in does when it is started again after its launch.
  std::string second_run = "exit 0";
  TempDrive drive;
  std::string hub_dir, lord_dir;
};

TEST_F(ShellLoopTest, RunsTheChosenIgmMakesTheSemaphoreAndEnds) {
  stand_in("echo ran in the LORD directory > igm.out");
  ASSERT_EQ(run_loop("3"), 0) << drive.read("err.txt");
  EXPECT_EQ(runs(), (std::vector<std::string>{run_line("/N3 /PC:\\LORD\\"), run_line("/N3 /PC:\\LORD\\")}));
  EXPECT_EQ(drive.read("LORD/igm.out"), "ran in the LORD directory\n");
  // The second run found the semaphore; the loop's end took it away.
  EXPECT_EQ(semaphore_seen(), "no\nyes\n");
  EXPECT_FALSE(drive.exists("LORD/ZT3.SEM"));
  EXPECT_FALSE(drive.exists("LORD/ZT3.BAT"));
}

TEST_F(ShellLoopTest, HowTheNodeAndLordsDirectoryArrive) {
  struct Case {
    const char* what;
    std::string args;
    std::string hub_args;
  };
  const std::vector<Case> cases = {
      {"LORD's directory from the set-up", "3", "/N3 /PC:\\LORD\\"},
      {"LORD's directory as LORD passes it", "3 'D:\\GAMES\\LORD\\'", "/N3 /PD:\\GAMES\\LORD\\"},
      {"leading zeros of the node", "003", "/N3 /PC:\\LORD\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(hub_dir + "/runs.log");
    std::filesystem::remove(hub_dir + "/semaphore.log");
    std::filesystem::remove(hub_dir + "/once");
    stand_in("echo ran > igm.out");
    ASSERT_EQ(run_loop(c.args), 0) << drive.read("err.txt");
    EXPECT_EQ(runs(), (std::vector<std::string>{run_line(c.hub_args), run_line(c.hub_args)}));
    EXPECT_EQ(semaphore_seen(), "no\nyes\n");
  }
}

TEST_F(ShellLoopTest, AnythingButANodeNumberRunsNothing) {
  stand_in("echo ran > igm.out");
  for (const std::string& args :
       {std::string(""), std::string("x"), std::string("'3;touch pwned'"), std::string("'3 4'"), std::string("-1")}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(run_loop(args), 2);
    EXPECT_FALSE(drive.exists(std::string(kHub) + "/runs.log"));
    EXPECT_FALSE(drive.exists("pwned"));
  }
}

// The launch batch's line reaches the IGM command as one argument, exactly
// as written: the loop itself expands, splits and runs none of it.
TEST_F(ShellLoopTest, TheLaunchLineIsOnlyTheIgmCommandsArgument) {
  drive.write("record.sh", "#!/bin/sh\nfor a; do printf '[%s]\\n' \"$a\"; done > args.out\n");
  const std::string line = "x'; touch pwned1; ' $(touch pwned2) `touch pwned3` * \"$HOME\" ; touch pwned4 \\";
  stand_in(line);
  ASSERT_EQ(run_loop("3", "ZOLT_RUN_IGM=" + sh_word("sh " + drive.system_path("record.sh"))), 0)
      << drive.read("err.txt");
  EXPECT_EQ(drive.read("LORD/args.out"), "[" + line + "]\n");
  for (const char* dir : {"", "LORD/", "hub's place/"})
    for (const char* name : {"pwned1", "pwned2", "pwned3", "pwned4"})
      EXPECT_FALSE(drive.exists(std::string(dir) + name)) << dir << name;
  EXPECT_EQ(semaphore_seen(), "no\nyes\n");
}

TEST_F(ShellLoopTest, AHubThatFailsWithoutChoosingEndsTheLoop) {
  stand_in("", false);
  EXPECT_EQ(run_loop("3"), 1);
  EXPECT_EQ(runs().size(), 1u);
  EXPECT_NE(drive.read("err.txt").find("chose no IGM"), std::string::npos);
  EXPECT_FALSE(drive.exists("LORD/ZT3.SEM"));
}

// Only exit code 1 is a launch: a hub that failed with another code ends
// the loop with it, even when a launch batch is there.
TEST_F(ShellLoopTest, AnotherExitCodeRunsNoBatch) {
  for (int code : {2, 3, 255}) {
    SCOPED_TRACE(code);
    std::filesystem::remove(hub_dir + "/runs.log");
    std::filesystem::remove(hub_dir + "/once");
    stand_in("echo ran > igm.out", true, code);
    EXPECT_EQ(run_loop("3"), code);
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_FALSE(drive.exists("LORD/igm.out"));
    EXPECT_FALSE(drive.exists("LORD/ZT3.SEM"));
    EXPECT_FALSE(drive.exists("LORD/ZT3.BAT"));
  }
}

// However the loop ends, the node's launch batch and semaphore are gone, so
// that the next caller on the node is logged as entering, not returning.
TEST_F(ShellLoopTest, NoBatchOrSemaphoreIsLeft) {
  struct Case {
    const char* what;
    std::string igm_line;
    std::string second_run;
    int code;
    size_t runs;
    const char* igm_out;  // what the IGM left, "" for nothing
  };
  const std::vector<Case> cases = {
      {"the hub ends before it reads the semaphore", "echo ran > igm.out", "exit 0", 0, 2, "ran\n"},
      {"the hub fails on its second start", "echo ran > igm.out", "exit 3", 3, 2, "ran\n"},
      {"the hub is killed", "echo ran > igm.out", "kill -KILL $$", 137, 2, "ran\n"},
      {"the hub chooses again but writes no batch", "echo ran > igm.out", "exit 1", 1, 2, "ran\n"},
      // A hang-up or a stop while the IGM runs ends the IGM and the loop.
      {"a hang-up during the IGM", "kill -HUP $PPID; sleep 10; echo ran > igm.out", "exit 0", 129, 1, ""},
      {"a stop during the IGM", "kill -TERM $PPID; sleep 10; echo ran > igm.out", "exit 0", 143, 1, ""},
      {"a stop during the hub's run", "echo ran > igm.out", "kill -TERM $PPID; exec sleep 10", 143, 2, "ran\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"/runs.log", "/once", "/semaphore.log"}) std::filesystem::remove(hub_dir + name);
    std::filesystem::remove(lord_dir + "/igm.out");
    second_run = c.second_run;
    stand_in(c.igm_line);
    EXPECT_EQ(run_loop("3"), c.code) << drive.read("err.txt");
    EXPECT_EQ(runs().size(), c.runs);
    EXPECT_EQ(drive.read("LORD/igm.out"), c.igm_out);
    EXPECT_FALSE(drive.exists("LORD/ZT3.SEM"));
    EXPECT_FALSE(drive.exists("LORD/ZT3.BAT"));
  }
}

// The IGM gets the caller's line as its standard input and output: the line
// of the COM port on line 9 of the node's drop file.
TEST_F(ShellLoopTest, TheIgmGetsTheCallersLine) {
  struct Case {
    const char* what;
    const char* com;          // line 9 of INFO.3
    std::string environment;  // ZOLT_COM<n> and redirections of the loop
    const char* line_file;    // where the caller's line is, or null for the loop's own
  };
  const std::string line = drive.system_path("line.txt");
  const std::vector<Case> cases = {
      {"stdio", "1", "ZOLT_COM1=stdio,telnet", nullptr},
      {"a local visit", "0", "ZOLT_COM1=" + sh_word("fd:7"), nullptr},
      {"a descriptor", "1", "ZOLT_COM1=fd:7,nodcd", "line.txt"},
      {"a descriptor behind COM 2", "2", "ZOLT_COM1=stdio ZOLT_COM2=fd:7", "line.txt"},
      {"a device", "1", "ZOLT_COM1=" + sh_word(line + ",utf8"), "line.txt"},
      {"a device as written back with leading zeros", "001", "ZOLT_COM1=" + sh_word(line), "line.txt"},
      {"a listening line ends with the run", "1", "ZOLT_COM1=tcp:127.0.0.1:2323", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"/runs.log", "/once", "/semaphore.log"}) std::filesystem::remove(hub_dir + name);
    drive.write("line.txt", "from the line\n");
    drive.write("LORD/INFO.3", std::string("0\r\n3\r\nRIP NO\r\nFAIRY NO\r\n60\r\nBob\r\nBob\r\n\r\n") + c.com +
                                   "\r\n38400\r\n38400\r\nFOSSIL\r\n\r\nCLEAN MODE ON\r\n");
    // Reads a line from standard input, answers on standard output.
    stand_in("read -r got; echo \"igm read: $got\"");
    drive.write("loop-in.txt", "from the loop's input\n");
    ASSERT_EQ(run_loop("3", c.environment + " 7<>" + sh_word(line), drive.system_path("loop-in.txt")), 0)
        << drive.read("err.txt");
    const std::string answer = "igm read: from the line\n";
    if (c.line_file) {
      EXPECT_EQ(drive.read(c.line_file), "from the line\n" + answer);
      EXPECT_EQ(drive.read("out.txt"), "");
    } else {
      // The loop's own standard input and output.
      EXPECT_EQ(drive.read("out.txt"), "igm read: from the loop's input\n");
      EXPECT_EQ(drive.read("line.txt"), "from the line\n");
    }
  }
}

// A descriptor line stays open as its own number for the IGM too, for an
// IGM that is told the descriptor as a BBS tells a door.
TEST_F(ShellLoopTest, ADescriptorLineStaysOpenAsItsNumber) {
  drive.write("line.txt", "");
  drive.write("LORD/INFO.3", "0\r\n3\r\n\r\n\r\n60\r\nBob\r\n\r\n\r\n1\r\n");
  stand_in("echo on seven >&7");
  ASSERT_EQ(run_loop("3", "ZOLT_COM1=fd:7 7<>" + sh_word(drive.system_path("line.txt"))), 0) << drive.read("err.txt");
  EXPECT_EQ(drive.read("line.txt"), "on seven\n");
}

// The hub runs on the loop's own standard input (the caller on stdio), not
// on the /dev/null that a shell gives a command it starts in the
// background, and no spare copy of it stays open beside it.
TEST_F(ShellLoopTest, TheHubGetsTheLoopsOwnInput) {
  const std::string probe =
      "in=$(readlink /proc/$$/fd/0); echo \"$in\" >> stdin.log; for n in 3 4 5 6 7 8 9; do "
      "[ \"$(readlink /proc/$$/fd/$n)\" = \"$in\" ] && echo $n; done >> spare.log\n";
  drive.write(std::string(kHub) + "/zolt", "#!/bin/sh\n" + probe + "exit 0\n");
  make_executable(hub_dir + "/zolt");
  drive.write("loop-in.txt", "");
  ASSERT_EQ(run_loop("3", "", drive.system_path("loop-in.txt")), 0) << drive.read("err.txt");
  EXPECT_EQ(drive.read(std::string(kHub) + "/stdin.log"), drive.system_path("loop-in.txt") + "\n");
  EXPECT_EQ(drive.read(std::string(kHub) + "/spare.log"), "");
}

// A hang-up or a stop sent to the loop alone, as a BBS's door module sends
// it, reaches the program the loop is running at once: the hub, or the IGM
// with the processes it started. The loop then ends with 128 + the signal's
// number and starts nothing more. A program started in the background
// ignores SIGINT unless it takes it itself, so SIGTERM follows it.
TEST_F(ShellLoopTest, ASignalToTheLoopReachesTheRunningProgram) {
  struct Case {
    const char* name;
    const char* signal;
    bool in_igm;      // the IGM runs, else the hub's first run
    const char* got;  // what the program's trap saw
    int code;
  };
  const Case cases[] = {
      {"hang-up during the hub", "HUP", false, "HUP", 129},    {"stop during the hub", "TERM", false, "TERM", 143},
      {"interrupt during the hub", "INT", false, "TERM", 130}, {"hang-up during the IGM", "HUP", true, "HUP", 129},
      {"stop during the IGM", "TERM", true, "TERM", 143},      {"interrupt during the IGM", "INT", true, "TERM", 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"/runs.log", "/once", "/semaphore.log"}) std::filesystem::remove(hub_dir + name);
    for (const char* name : {"/got.log", "/worker.pid", "/igm.out"}) {
      std::filesystem::remove(hub_dir + name);
      std::filesystem::remove(lord_dir + name);
    }
    // The program starts a worker of its own, signals the loop and waits;
    // its trap notes the signal and ends it.
    std::string waits = "sleep 10 & w=$!; echo $w > worker.pid; ";
    for (const char* s : {"HUP", "INT", "TERM"})
      waits += std::string("trap 'echo ") + s + " > got.log; exit 0' " + s + "; ";
    waits += std::string("kill -") + c.signal + " $PPID; wait $w; echo ran > igm.out";
    if (c.in_igm) {
      stand_in(waits);
    } else {
      drive.write(std::string(kHub) + "/zolt", "#!/bin/sh\necho run >> runs.log\n" + waits + "\nexit 0\n");
      make_executable(hub_dir + "/zolt");
    }
    EXPECT_EQ(run_loop("3"), c.code) << drive.read("err.txt");
    const std::string where = c.in_igm ? "LORD/" : std::string(kHub) + "/";
    EXPECT_EQ(drive.read(where + "got.log"), std::string(c.got) + "\n");
    EXPECT_EQ(drive.read(where + "igm.out"), "");
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_FALSE(drive.exists("LORD/ZT3.SEM"));
    EXPECT_FALSE(drive.exists("LORD/ZT3.BAT"));
    // The IGM's worker got it too; the hub's is the hub's own affair.
    if (c.in_igm) {
      const std::string worker = drive.read("LORD/worker.pid");
      ASSERT_FALSE(worker.empty());
      EXPECT_TRUE(process_ends(std::stoi(worker), 5000)) << "the IGM's worker still runs";
    } else {
      kill(std::stoi(drive.read(where + "worker.pid")), SIGKILL);
    }
  }
}

// A signal that comes as the hub hands over to an IGM (the launch batch
// written, exit code 1) starts nothing more: the IGM does not run.
TEST_F(ShellLoopTest, ASignalAtTheHandOverStartsNoIgm) {
  for (const char* signal : {"HUP", "INT", "TERM"}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(lord_dir + "/igm.out");
    drive.write(std::string(kHub) + "/zolt", "#!/bin/sh\nprintf 'echo ran > igm.out\\r\\n' > " +
                                                 sh_word(lord_dir + "/ZT3.BAT") + "\nkill -" + signal +
                                                 " $PPID\nexit 1\n");
    make_executable(hub_dir + "/zolt");
    const int code = run_loop("3");
    EXPECT_EQ(code, std::string(signal) == "HUP"   ? 129
                    : std::string(signal) == "INT" ? 130
                                                   : 143)
        << drive.read("err.txt");
    EXPECT_FALSE(drive.exists("LORD/igm.out"));
    EXPECT_FALSE(drive.exists("LORD/ZT3.SEM"));
    EXPECT_FALSE(drive.exists("LORD/ZT3.BAT"));
  }
}

TEST_F(ShellLoopTest, ZoltHomeIsSetOrCleared) {
  ShellLoop with_home = loop();
  with_home.home = "/srv/zolt's home";
  const std::string set = shell_loop_text(with_home);
  EXPECT_NE(set.find("ZOLT_HOME='/srv/zolt'\\''s home'\nexport ZOLT_HOME\n"), std::string::npos);
  EXPECT_NE(shell_loop_text(loop()).find("unset ZOLT_HOME\n"), std::string::npos);

  // A home the BBS set for something else does not reach the hub.
  drive.write(std::string(kHub) + "/zolt", "#!/bin/sh\necho \"home=${ZOLT_HOME-unset}\" > home.out\nexit 0\n");
  make_executable(hub_dir + "/zolt");
  ASSERT_EQ(run_loop("1", "ZOLT_HOME=/elsewhere"), 0);
  EXPECT_EQ(drive.read(std::string(kHub) + "/home.out"), "home=unset\n");
}

}  // namespace
}  // namespace zolt
