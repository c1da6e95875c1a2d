// A BBS's signal at the end of a call, on the built program and the zolt.sh
// that its install writes. The test plays a BBS's door module: it starts
// zolt.sh on a fresh pty as the session's controlling terminal, keeps the
// master open to the end (as a door module does after its caller has
// gone), and sends SIGHUP, SIGTERM or SIGINT to zolt.sh alone (as ENiGMA's
// door module does), to its whole process group (as others do) or to the
// hub itself: at the main menu, during the non-stop display of a bulletin
// to a caller who has stopped reading, and while an IGM runs. Checked: the
// hub and the loop end within 100 ms of the signal, the hub through its
// lost-carrier or stop path (its log line, the drop file written back), the
// IGM and the processes it started end too, and no ZT<node>.* is left.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/board_files.h"
#include "support/case_name.h"
#include "support/child_exit.h"
#include "support/door_module.h"
#include "support/exec_child.h"
#include "support/installed_board.h"
#include "support/visit_caller.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSetUpLimitMs = 20000;
// How soon after the signal the hub and the loop must have ended.
constexpr double kEndWithinMs = 100;
// How long a broken end is waited for before the test gives up on it.
constexpr int kGiveUpMs = 8000;

enum class Target { Loop, Group, Hub };
enum class Moment { MainMenu, Display, Igm };

struct SignalCase {
  const char* name;
  int signal;
  Target target;
  Moment moment;
};

// Every signal at every moment to the loop and to its group; to the hub
// itself where it runs (during an IGM it does not).
std::vector<SignalCase> signal_cases() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const char* s : {"hup", "term", "int"})
      for (const char* t : {"loop", "group", "hub"})
        for (const char* m : {"menu", "display", "igm"}) n.push_back(std::string(s) + "_to_" + t + "_at_" + m);
    return n;
  }();
  std::vector<SignalCase> cases;
  const int signals[] = {SIGHUP, SIGTERM, SIGINT};
  size_t i = 0;
  for (int s : signals)
    for (Target t : {Target::Loop, Target::Group, Target::Hub})
      for (Moment m : {Moment::MainMenu, Moment::Display, Moment::Igm}) {
        const std::string& name = names[i++];
        if (t == Target::Hub && m == Moment::Igm) continue;
        cases.push_back({name.c_str(), s, t, m});
      }
  return cases;
}

class BbsSignalTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-bbs-signal-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(root_);
    ASSERT_EQ(testing::install_sample_board(root_, kSetUpLimitMs), "");
    // A bulletin long enough to stream for a while at full speed.
    std::string bulletin;
    for (int i = 0; i < 20000; ++i)
      bulletin += "\x1b[1;3" + std::to_string(i % 8) + "mLine " + std::to_string(i) + "\r\n";
    std::ofstream(root_ / "ZOLT" / "ZOLTLOG1.ANS", std::ios::binary) << bulletin;
    // The drop file as LORD left it long ago, so that its write-back shows.
    const utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(utime((root_ / "LORD" / "INFO.1").c_str(), &old), 0);
  }
  void TearDown() override {
    module_.reset();
    fs::remove_all(root_);
  }

  void start_loop() {
    module_ = std::make_unique<testing::DoorModule>(root_);
    ASSERT_TRUE(module_->start(caller_.line()));
  }

  // Brings the call to the case's moment.
  void reach_moment() {
    ASSERT_TRUE(caller_.wait_for("Where would you like to go, Barak?")) << context();
    switch (GetParam().moment) {
      case Moment::MainMenu:
        break;
      case Moment::Display: {
        caller_.send("I");
        ASSERT_TRUE(caller_.wait_for("What would you like to do, Barak?")) << context();
        caller_.send("2");
        ASSERT_TRUE(caller_.wait_for("MORE")) << context();
        // Non-stop, then the caller reads no more: the door's output stalls
        // on the pty while the BBS holds it open.
        caller_.send("=");
        const size_t before = caller_.data().size();
        for (int i = 0; i < 400 && caller_.data().find("Line 200\r\n", before) == std::string::npos; ++i)
          caller_.wait_for("\x01 never", 25);
        ASSERT_NE(caller_.data().find("Line 200\r\n", before), std::string::npos) << context();
        break;
      }
      case Moment::Igm:
        caller_.send("1");
        ASSERT_TRUE(caller_.wait_for("This is the sample IGM 'Dragon_s_Tavern'")) << context();
        break;
    }
  }

  std::vector<std::string> left_over() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "LORD")) {
      const std::string n = e.path().filename().string();
      if (n.rfind("ZT1.", 0) == 0 || n.rfind("zt1.", 0) == 0) names.push_back(n);
    }
    return names;
  }

  std::string context() const {
    return caller_.screen().text() + "\n--- zolt.sh's standard error:\n" + (module_ ? module_->errors() : "") +
           "\n--- log:\n" + testing::read_file(root_ / "ZOLT" / "ZOLT.LOG");
  }

  fs::path root_;
  testing::VisitCaller caller_{false, false};
  std::unique_ptr<testing::DoorModule> module_;
};

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST_P(BbsSignalTest, EndsHubAndLoopAtOnce) {
  const SignalCase& c = GetParam();
  start_loop();
  if (HasFatalFailure()) return;
  reach_moment();
  if (HasFatalFailure()) return;
  const size_t log_before = testing::read_file(root_ / "ZOLT" / "ZOLT.LOG").size();

  // The program the signal must reach: the hub, or during an IGM the
  // loop's child that runs it.
  const pid_t loop = module_->loop_pid();
  const pid_t hub = c.moment == Moment::Igm ? -1 : module_->hub_pid(ZOLT_BINARY);
  if (c.moment != Moment::Igm) {
    ASSERT_GT(hub, 0) << "no hub under the loop";
  }
  const int hub_fd = hub > 0 ? static_cast<int>(syscall(SYS_pidfd_open, hub, 0)) : -1;
  if (hub > 0) {
    ASSERT_GE(hub_fd, 0);
  }

  const pid_t to = c.target == Target::Loop ? loop : c.target == Target::Group ? -loop : hub;
  const Clock::time_point sent = Clock::now();
  ASSERT_EQ(kill(to, c.signal), 0);

  double hub_ms = 0;
  if (hub_fd >= 0) {
    pollfd p{hub_fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kGiveUpMs), 1) << "the hub still runs\n" << context();
    hub_ms = ms_between(sent, Clock::now());
    close(hub_fd);
  }
  const std::optional<int> code = testing::wait_child_exit(loop, kGiveUpMs);
  ASSERT_TRUE(code.has_value()) << "the loop still runs\n" << context();
  const double loop_ms = ms_between(sent, Clock::now());
  module_->loop_ended();
  EXPECT_LE(hub_ms, kEndWithinMs);
  EXPECT_LE(loop_ms, kEndWithinMs);

  // The loop ends with the signal's status when it got the signal; a hub
  // that got it alone ends its call with 0, and so does the loop.
  EXPECT_EQ(*code, c.target == Target::Hub ? 0 : 128 + c.signal) << context();
  EXPECT_EQ(left_over(), std::vector<std::string>{});
  // Nothing holds the caller's line any more: the IGM and what it started
  // ended too. They are not the test's children, so their end is looked
  // for until the deadline.
  std::vector<pid_t> holders = testing::holders_of(module_->pty_name());
  for (const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kGiveUpMs);
       !holders.empty() && Clock::now() < until; holders = testing::holders_of(module_->pty_name())) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, holders[0], 0));
    if (fd < 0) continue;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 100);
    close(fd);
  }
  EXPECT_EQ(holders, std::vector<pid_t>{}) << "still on the caller's line";

  if (c.moment == Moment::Igm) return;
  // The hub ended through its lost-carrier or stop path: its line in the
  // log, the drop file written back.
  const std::string log = testing::read_file(root_ / "ZOLT" / "ZOLT.LOG").substr(log_before);
  // A hang-up is a lost carrier: while the door waits for a key, the key
  // wait's own line.
  std::vector<std::string> reasons = {"Carrier Dropped, returning to BBS.", "Aborted Port!"};
  if (c.signal != SIGHUP)
    reasons = {std::string("Stopped by ") + (c.signal == SIGTERM ? "SIGTERM" : "SIGINT") + ", returning to BBS."};
  size_t stops = 0;
  for (const std::string& reason : reasons) stops += testing::count_of(log, "Barak " + reason + "\r\n");
  EXPECT_EQ(stops, 1u) << log;
  struct stat st {};
  ASSERT_EQ(stat((root_ / "LORD" / "INFO.1").c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, 1000000000) << "INFO.1 was not written back";
  EXPECT_EQ(testing::crlf_lines(testing::read_file(root_ / "LORD" / "INFO.1")).size(), 14u);
}

INSTANTIATE_TEST_SUITE_P(Signals, BbsSignalTest, ::testing::ValuesIn(signal_cases()), testing::CaseName());

}  // namespace
}  // namespace zolt
