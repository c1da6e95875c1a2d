// An evening on a board, on the built program and the zolt.sh that its
// install writes, for each kind of line a board hands a door: a caller
// comes in through the stand-in LORD (tools/zolt-lord), visits three
// places and comes back from each, opens the information menu and quits;
// then a second caller comes in on the same node. Checked: the caller's
// screen keeps its colours to the end, line 5 of INFO.<node> is within a
// minute of the true time left, every log line comes once, the second
// caller is logged as entering, no ZT<node>.* is left, and each IGM's own
// output reached the caller. On one kind of line, an evening of short runs
// checks the minutes each run leaves (EveningMinutesTest).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hostlink/time_carry.h"
#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/exec_child.h"
#include "support/installed_board.h"
#include "support/visit_caller.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::count_of;

constexpr int kExitLimitMs = 20000;
constexpr int kMinutes = 45;

enum class Plumbing {
  InetdSocket,       // a TCP connection as standard input, output and error
  DoorModulePty,     // a fresh pty as the controlling terminal and standard I/O
  Descriptor,        // a socket as descriptor 5
  SerialPair,        // one end of a socat pty pair as the serial device
  TelnetDescriptor,  // a TCP connection as descriptor 5, telnet spoken by the door
};

struct LineCase {
  const char* name;
  Plumbing plumbing;
  const char* com1;  // ZOLT_COM1; "@" stands for the serial device's path
  bool telnet;       // the caller's end speaks telnet
};

const LineCase kLines[] = {
    {"stdio_as_inetd_hands_it_over", Plumbing::InetdSocket, "stdio,telnet", true},
    {"stdio_on_a_pty_as_a_door_module", Plumbing::DoorModulePty, "stdio", false},
    {"descriptor", Plumbing::Descriptor, "fd:5", false},
    {"serial_line_on_a_socat_pty_pair", Plumbing::SerialPair, "@,nodcd", false},
    {"telnet_on_a_socket", Plumbing::TelnetDescriptor, "fd:5,telnet", true},
};

// The three places the caller visits: the first slots of the first page,
// the menu a fresh run of the hub shows.
struct Place {
  const char* key;
  const char* word;   // the stand-in IGM's argument
  const char* title;  // as logged
};
const Place kPlaces[] = {
    {"1", "Dragon_s_Tavern", "Dragon's Tavern"},
    {"2", "The_Old_Mill", "The Old Mill"},
    {"3", "Fishing_Hole", "Fishing Hole"},
};

// A colour sequence of the caller's terminal (a foreground colour).
size_t colour_sequences(const std::string& data) {
  static const std::regex colour("\x1b\\[[0-9;]*3[0-7][;m]");
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(data.begin(), data.end(), colour), std::sregex_iterator()));
}

// The stand-in LORD's report of one run: its time and line 5 afterwards.
struct RunReport {
  double seconds = -1;
  int code = -1;
  int minutes_after = -1;
};

std::vector<RunReport> read_reports(const std::string& text) {
  std::vector<RunReport> runs;
  std::istringstream in(text);
  static const std::regex ended("the entry ended with exit code ([0-9]+) after ([0-9.]+) s");
  static const std::regex changed("line 5 \\(minutes left\\): [0-9]+ -> ([0-9]+)");
  static const std::regex unchanged("unchanged: lines (.*)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, ended)) {
      runs.push_back({std::stod(m[2]), std::stoi(m[1]), -1});
    } else if (!runs.empty() && std::regex_search(line, m, changed)) {
      runs.back().minutes_after = std::stoi(m[1]);
    } else if (!runs.empty() && std::regex_search(line, m, unchanged)) {
      if ((" " + m[1].str() + " ").find(" 5 ") != std::string::npos) runs.back().minutes_after = kMinutes;
    }
  }
  return runs;
}

class EveningTest : public ::testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-evening-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(root_);
    ASSERT_EQ(testing::install_sample_board(root_, kExitLimitMs), "");
    ASSERT_TRUE(fs::exists(root_ / "ZOLT" / "zolt.sh"));
    // The install's own lines come before the evening's.
    log_before_ = testing::read_file(root_ / "ZOLT" / "ZOLT.LOG").size();
    if (GetParam().plumbing == Plumbing::SerialPair) start_serial_pair();
  }
  void TearDown() override {
    if (lord_pid_ > 0) {
      kill(-lord_pid_, SIGKILL);
      waitpid(lord_pid_, nullptr, 0);
    }
    serial_pair_.reset();
    fs::remove_all(root_);
  }

  // socat's pty pair: one end the serial device of the board, the other
  // the caller's terminal program.
  void start_serial_pair() {
    if (system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed (scripts/deps)";
    serial_pair_ = std::make_unique<testing::DoorProcess>();
    serial_pair_->set_own_process_group(true);
    const std::string caller_end = "pty,raw,echo=0,link=" + (root_ / "caller-tty").string();
    const std::string board_end = "pty,raw,echo=0,link=" + (root_ / "ttyS0").string();
    ASSERT_TRUE(serial_pair_->start("/usr/bin/socat", {caller_end, board_end}, {}, (root_ / "socat.txt").string()));
    for (int i = 0; i < 400 && !(fs::exists(root_ / "caller-tty") && fs::exists(root_ / "ttyS0")); ++i)
      poll(nullptr, 0, 10);
    ASSERT_TRUE(fs::exists(root_ / "ttyS0")) << testing::read_file(root_ / "socat.txt");
  }

  std::string com1() const {
    std::string c = GetParam().com1;
    if (c[0] == '@') c = (root_ / "ttyS0").string() + c.substr(1);
    return c;
  }

  // Starts the stand-in LORD for the player in `record` on node 1, on the
  // line's plumbing; the caller's end goes to `caller`.
  void start_lord(int record, testing::VisitCaller& caller) {
    std::map<std::string, std::string> env = testing::board_environment(root_, com1());
    env["PATH"] = "/usr/bin:/bin";
    const std::vector<std::string> args = {
        "--minutes", std::to_string(kMinutes), "--report", (root_ / "lord.txt").string(), (root_ / "LORD").string(),
        "1",         std::to_string(record)};
    int door_end = -1;
    std::string pty_name;
    switch (GetParam().plumbing) {
      case Plumbing::InetdSocket:
      case Plumbing::TelnetDescriptor: {
        int port = 0;
        const int listener = testing::listen_loopback(port);
        ASSERT_GE(listener, 0);
        caller.line().adopt(testing::dial_loopback(port, 5000));
        door_end = testing::accept_within(listener, 5000);
        close(listener);
        break;
      }
      case Plumbing::Descriptor: {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        door_end = pair[0];
        caller.line().adopt(pair[1]);
        break;
      }
      case Plumbing::DoorModulePty: {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        pty_name = ptsname(master);
        caller.line().adopt(master);
        break;
      }
      case Plumbing::SerialPair: {
        const int tty = open((root_ / "caller-tty").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(tty, 0);
        caller.line().adopt(tty);
        break;
      }
    }
    const std::string sysop_side = (root_ / "zolt-sh-output.txt").string();
    lord_pid_ = fork();
    ASSERT_GE(lord_pid_, 0);
    if (lord_pid_ == 0) {
      setsid();
      const bool descriptor =
          GetParam().plumbing == Plumbing::Descriptor || GetParam().plumbing == Plumbing::TelnetDescriptor;
      // Descriptor 5 first, so that nothing opened below can take its number.
      if (descriptor && dup2(door_end, 5) < 0) _exit(127);
      int in = open("/dev/null", O_RDONLY);
      int out = open(sysop_side.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (GetParam().plumbing == Plumbing::InetdSocket) in = out = door_end;
      if (GetParam().plumbing == Plumbing::DoorModulePty) {
        const int slave = open(pty_name.c_str(), O_RDWR);  // the session's controlling terminal
        ioctl(slave, TIOCSCTTY, 0);
        in = out = slave;
      }
      if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
      for (int fd = 3; fd < 1024; ++fd)
        if (!(descriptor && fd == 5)) close(fd);
      if (chdir((root_ / "LORD").c_str()) != 0) _exit(127);
      testing::exec_child(ZOLT_LORD_BINARY, args, env);
    }
    if (door_end >= 0) close(door_end);
  }

  int wait_lord() {
    for (int waited = 0; waited <= kExitLimitMs; waited += 5) {
      int status = 0;
      if (waitpid(lord_pid_, &status, WNOHANG) == lord_pid_) {
        lord_pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      poll(nullptr, 0, 5);
    }
    return -1;
  }

  std::vector<std::string> left_over() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "LORD")) {
      const std::string n = e.path().filename().string();
      if (n.rfind("ZT1.", 0) == 0 || n.rfind("zt1.", 0) == 0) names.push_back(n);
    }
    return names;
  }

  std::string context(const testing::VisitCaller& caller) const {
    return caller.screen().text() + "\n--- zolt.sh's own output:\n" + testing::read_file(root_ / "zolt-sh-output.txt") +
           "\n--- stand-in LORD:\n" + testing::read_file(root_ / "lord.txt") + "\n--- log:\n" +
           testing::read_file(root_ / "ZOLT" / "ZOLT.LOG");
  }

  fs::path root_;
  size_t log_before_ = 0;
  pid_t lord_pid_ = -1;
  std::unique_ptr<testing::DoorProcess> serial_pair_;
};

TEST_P(EveningTest, TwoCallersThroughLordAndThreePlaces) {
  const LineCase& line = GetParam();
  const std::string prompt = "Where would you like to go";

  // The first caller: three places and back, the information menu, quit.
  {
    testing::VisitCaller barak(line.telnet, false);
    start_lord(1, barak);
    ASSERT_TRUE(barak.wait_for(prompt + ", Barak?")) << context(barak);
    const size_t colours_at_first = colour_sequences(barak.data());
    EXPECT_GE(colours_at_first, 10u);
    size_t menus = 1;
    for (const Place& place : kPlaces) {
      SCOPED_TRACE(place.title);
      barak.send(place.key);
      // The IGM's own output, on the caller's line.
      ASSERT_TRUE(barak.wait_for(std::string("This is the sample IGM '") + place.word + "', started for node 1."))
          << context(barak);
      const size_t back_from_igm = barak.data().size();
      barak.send("\r");
      ++menus;
      for (int i = 0; i < 400 && count_of(barak.data(), prompt) < menus; ++i) barak.wait_for("\x01 never", 25);
      ASSERT_EQ(count_of(barak.data(), prompt), menus) << context(barak);
      // The hub's menu after the return, in colour as at the first.
      EXPECT_GE(colour_sequences(barak.data().substr(back_from_igm)), colours_at_first / 2) << "colour lost on the way";
    }
    barak.send("I");
    ASSERT_TRUE(barak.wait_for("What would you like to do, Barak?")) << context(barak);
    const size_t before_info = barak.data().size();
    barak.send("R");
    for (int i = 0; i < 400 && count_of(barak.data().substr(before_info), prompt) < 1; ++i)
      barak.wait_for("\x01 never", 25);
    ASSERT_EQ(count_of(barak.data().substr(before_info), prompt), 1u) << context(barak);
    EXPECT_GE(colour_sequences(barak.data().substr(before_info)), 10u) << "colour lost at the end";
    barak.send("Q");
    ASSERT_EQ(wait_lord(), 0) << context(barak);
    EXPECT_EQ(left_over(), std::vector<std::string>{});
  }

  // The second caller on the same node.
  {
    testing::VisitCaller arthur(line.telnet, false);
    start_lord(0, arthur);
    ASSERT_TRUE(arthur.wait_for(prompt + ", Arthur?")) << context(arthur);
    EXPECT_GE(colour_sequences(arthur.data()), 10u);
    arthur.send("Q");
    ASSERT_EQ(wait_lord(), 0) << context(arthur);
    EXPECT_EQ(left_over(), std::vector<std::string>{});
  }

  const std::string log = testing::read_file(root_ / "ZOLT" / "ZOLT.LOG").substr(log_before_);
  std::vector<std::string> once = {"Barak entered ZOLT.\r\n", "Barak exited ZOLT and returned to LORD.\r\n",
                                   "Arthur entered ZOLT.\r\n", "Arthur exited ZOLT and returned to LORD.\r\n"};
  for (const Place& place : kPlaces)
    once.push_back(std::string("Barak left ZOLT and entered ") + place.title + ".\r\n");
  for (const std::string& event : once) EXPECT_EQ(count_of(log, event), 1u) << event << "\n" << log;
  EXPECT_EQ(count_of(log, "Barak returned to ZOLT.\r\n"), 3u) << log;
  EXPECT_EQ(count_of(log, "Arthur returned"), 0u) << log;
  // Those lines and nothing else (no stop, no error).
  EXPECT_EQ(count_of(log, "\r\n"), once.size() + 3) << log;

  // Line 5 after each caller: within a minute of the minutes the stand-in
  // LORD gave less the time the caller spent.
  const std::vector<RunReport> runs = read_reports(testing::read_file(root_ / "lord.txt"));
  ASSERT_EQ(runs.size(), 2u) << testing::read_file(root_ / "lord.txt");
  for (const RunReport& run : runs) {
    EXPECT_EQ(run.code, 0);
    const double true_left = kMinutes - run.seconds / 60;
    EXPECT_LE(std::fabs(run.minutes_after - true_left), 1.0)
        << run.minutes_after << " written, " << true_left << " left\n"
        << testing::read_file(root_ / "lord.txt");
  }
  // The colour code LORD wrote stays as it was.
  EXPECT_EQ(testing::crlf_lines(testing::read_file(root_ / "LORD" / "INFO.1")).at(1), "3");
}

// The caller hangs up while an IGM runs: the loop ends, leaves nothing of
// the node behind, and the next caller on the node is logged as entering,
// not as returning.
TEST_P(EveningTest, AHangUpDuringAnIgmLeavesTheNodeToTheNextCaller) {
  const LineCase& line = GetParam();
  if (line.plumbing == Plumbing::SerialPair) GTEST_SKIP() << "socat ends the pair when the caller's end closes";
  {
    testing::VisitCaller barak(line.telnet, false);
    start_lord(1, barak);
    ASSERT_TRUE(barak.wait_for("Where would you like to go, Barak?")) << context(barak);
    barak.send("1");
    ASSERT_TRUE(barak.wait_for("This is the sample IGM 'Dragon_s_Tavern', started for node 1.")) << context(barak);
    barak.line().hang_up();
    const int code = wait_lord();
    EXPECT_GE(code, 0) << context(barak);
    EXPECT_NE(code, 1) << context(barak);
    EXPECT_EQ(left_over(), std::vector<std::string>{});
  }
  {
    testing::VisitCaller arthur(line.telnet, false);
    start_lord(0, arthur);
    ASSERT_TRUE(arthur.wait_for("Where would you like to go, Arthur?")) << context(arthur);
    arthur.send("Q");
    ASSERT_EQ(wait_lord(), 0) << context(arthur);
    EXPECT_EQ(left_over(), std::vector<std::string>{});
  }
  const std::string log = testing::read_file(root_ / "ZOLT" / "ZOLT.LOG").substr(log_before_);
  EXPECT_EQ(count_of(log, "Barak entered ZOLT.\r\n"), 1u) << log;
  EXPECT_EQ(count_of(log, "Barak left ZOLT and entered Dragon's Tavern.\r\n"), 1u) << log;
  EXPECT_EQ(count_of(log, "Arthur entered ZOLT.\r\n"), 1u) << log;
  EXPECT_EQ(count_of(log, "Arthur returned"), 0u) << log;
  EXPECT_EQ(count_of(log, "Arthur exited ZOLT and returned to LORD.\r\n"), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(Lines, EveningTest, ::testing::ValuesIn(kLines), testing::CaseName());

// The minutes of one evening, on one kind of line: runs of the hub of a
// few seconds and of about 20 s, each ended by a launch. While each IGM
// runs, line 5 of INFO.1 less the seconds carried in ZOLT1.SEC is the
// time LORD gave less what the runs took (at least the caller's stay at the
// menu, at most the time from the start of the run to the IGM's first
// line). Then LORD writes a new drop file for the next caller, whose first
// run starts from LORD's minutes alone.
class EveningMinutesTest : public EveningTest {
 protected:
  // Line 5 less the carried time, in ms; -1 when the carry is not whole.
  int64_t time_left_ms() const {
    const std::vector<std::string> info = testing::crlf_lines(testing::read_file(root_ / "LORD" / "INFO.1"));
    std::optional<TimeCarry> carry = parse_time_carry(testing::read_file(root_ / "ZOLT" / "ZOLT1.SEC"));
    if (info.size() < 5 || !carry || carry->written.kind != TimeCarry::Kind::Written) return -1;
    return std::stoll(info[4]) * 60000 - carry->written.carried_ms;
  }
  std::string line5() const { return testing::crlf_lines(testing::read_file(root_ / "LORD" / "INFO.1")).at(4); }

  static int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // One run: the menu comes (the `run`-th), the caller stays `stay_ms`
  // and picks the first place; returns when the IGM's line has come.
  void run_to_igm(testing::VisitCaller& caller, size_t run, int stay_ms) {
    const std::string prompt = "Where would you like to go";
    for (int i = 0; i < 800 && count_of(caller.data(), prompt) < run; ++i) caller.wait_for("\x01 never", 25);
    ASSERT_EQ(count_of(caller.data(), prompt), run) << context(caller);
    caller.wait_for("\x01 never", stay_ms);
    caller.send("1");
    const std::string igm = "This is the sample IGM 'Dragon_s_Tavern', started for node 1.";
    for (int i = 0; i < 800 && count_of(caller.data(), igm) < run; ++i) caller.wait_for("\x01 never", 25);
    ASSERT_EQ(count_of(caller.data(), igm), run) << context(caller);
  }
};

TEST_P(EveningMinutesTest, ShortRunsAddUpToTheMinutesTheyUse) {
  struct Run {
    int stay_ms;
    const char* line5;  // while the IGM after it runs
  };
  const Run runs[] = {{1500, "45"},  {1500, "45"},  {1500, "45"}, {1500, "45"},
                      {20000, "45"}, {20000, "45"}, {20000, "44"}};
  testing::VisitCaller barak(GetParam().telnet, false);
  int64_t started = now_ms();
  start_lord(1, barak);
  int64_t stayed = 0, took = 0;
  for (size_t i = 0; i < std::size(runs); ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    run_to_igm(barak, i + 1, runs[i].stay_ms);
    if (HasFatalFailure()) return;
    took += now_ms() - started;
    stayed += runs[i].stay_ms;
    EXPECT_EQ(line5(), runs[i].line5) << context(barak);
    const int64_t counted = int64_t{kMinutes} * 60000 - time_left_ms();
    // A tick of the clock either way for each run.
    EXPECT_GE(counted, stayed - 60 * static_cast<int64_t>(i + 1)) << context(barak);
    EXPECT_LE(counted, took + 60 * static_cast<int64_t>(i + 1)) << context(barak);
    started = now_ms();
    barak.send("\r");
  }
  const std::string prompt = "Where would you like to go";
  for (int i = 0; i < 800 && count_of(barak.data(), prompt) <= std::size(runs); ++i) barak.wait_for("\x01 never", 25);
  barak.send("Q");
  ASSERT_EQ(wait_lord(), 0) << context(barak);
  // What Barak's call carries at its end: seconds on top of the next
  // caller's own, were they carried into the next call.
  const int64_t barak_carried = std::stoll(line5()) * 60000 - time_left_ms();
  ASSERT_GT(barak_carried, 4000) << context(barak);

  testing::VisitCaller arthur(GetParam().telnet, false);
  started = now_ms();
  start_lord(0, arthur);
  run_to_igm(arthur, 1, 1500);
  if (HasFatalFailure()) return;
  took = now_ms() - started;
  EXPECT_EQ(line5(), "45");
  const int64_t counted = int64_t{kMinutes} * 60000 - time_left_ms();
  EXPECT_GE(counted, 1500 - 60) << context(arthur);
  EXPECT_LE(counted, took + 60) << context(arthur);
  arthur.send("\r");
  for (int i = 0; i < 800 && count_of(arthur.data(), "Where would you like to go") < 2; ++i)
    arthur.wait_for("\x01 never", 25);
  arthur.send("Q");
  ASSERT_EQ(wait_lord(), 0) << context(arthur);
}

INSTANTIATE_TEST_SUITE_P(Descriptor, EveningMinutesTest, ::testing::Values(kLines[2]), testing::CaseName());

}  // namespace
}  // namespace zolt
