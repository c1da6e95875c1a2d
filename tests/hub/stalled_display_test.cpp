// The sysop's keys while a display waits for a caller who reads nothing, on
// the built program as a BBS runs it: the caller asks for a bulletin far
// larger than the kernel's default socket buffers hold, non-stop, and then
// reads no more, so the door's output waits for the line. F8 and F10 (and
// the time limit running out) take effect within 100 ms all the same,
// headless (ZOLT_CONSOLE=none, the sysop's keys on standard input) and on
// the drawn console (ZOLT_CONSOLE=tty in a tmux pane, the keys typed
// there). Every wait polls with a deadline; the latency is measured from
// the key sent (for the time limit: from the earliest moment it can fall
// due) to the effect seen, and printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/child_exit.h"
#include "support/exec_child.h"
#include "support/loopback.h"
#include "support/tmux_pane.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::now_ms;

enum class Console { Headless, Drawn };
enum class Act { F8, F10, TimeOut };

struct StallCase {
  const char* name;
  Console console;
  Act act;
};

const StallCase kCases[] = {
    {"f8_headless", Console::Headless, Act::F8},
    {"f8_drawn", Console::Drawn, Act::F8},
    {"f10_headless", Console::Headless, Act::F10},
    {"f10_drawn", Console::Drawn, Act::F10},
    {"time_out_headless", Console::Headless, Act::TimeOut},
    {"time_out_drawn", Console::Drawn, Act::TimeOut},
};

#if defined(__SANITIZE_ADDRESS__)
// The sanitized build runs the program several times slower; a key the
// wait does not watch still takes seconds there.
constexpr int64_t kLatencyMs = 400;
#else
constexpr int64_t kLatencyMs = 100;
#endif
// The time limit is counted in clock ticks of 55 ms from the door's own
// start, which the test sees only as the call's connect (the door dials
// once it has set its time): the minute falls due up to a tick later.
constexpr int64_t kTickMs = 55;
constexpr char kKicked[] = "**** Kicked off by Sysop ****!";
constexpr char kTimeUp[] = "(*** Time limit exceeded ***)";

// The information menu's ANSI bulletin: 16 MB of coloured lines, more than
// a loopback connection's buffers hold on both ends.
std::string huge_bulletin() {
  std::string text = "\x1b[2J";
  const std::string filler(48, '=');
  for (int i = 0; text.size() < (16u << 20); ++i)
    text +=
        "\x1b[1;3" + std::to_string(1 + i % 7) + "mBulletin line " + std::to_string(i) + " " + filler + "\x1b[0m\r\n";
  return text;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The caller's end of the line: reads until a text has come, or not at all.
class Caller {
 public:
  ~Caller() { hang_up(); }
  void adopt(int fd) { fd_ = fd; }
  bool open() const { return fd_ >= 0; }
  bool send(const std::string& bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until `text` has come since the last call; false at the deadline
  // or when the line ends.
  bool read_until(const std::string& text, int limit_ms = 20000) {
    const int64_t deadline = now_ms() + limit_ms;
    for (;;) {
      if (seen_.find(text) != std::string::npos) {
        seen_.erase(0, seen_.find(text) + text.size());
        return true;
      }
      const int64_t left = deadline - now_ms();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[65536];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<size_t>(n));
      if (seen_.size() > (1u << 20)) seen_.erase(0, seen_.size() - text.size());
    }
  }
  // Takes up to `n` bytes that have come, without waiting.
  void read_some(size_t n) {
    std::vector<char> buf(n);
    recv(fd_, buf.data(), n, MSG_DONTWAIT);
  }
  // Bytes the kernel holds for the caller, unread.
  int unread() const {
    int n = -1;
    ioctl(fd_, FIONREAD, &n);
    return n;
  }
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string seen_;
};

// Polls `holds` until it says yes; the time it did, or -1 at the deadline.
int64_t poll_until(const std::function<bool()>& holds, int64_t deadline) {
  for (;;) {
    if (holds()) return now_ms();
    if (now_ms() >= deadline) return -1;
    poll(nullptr, 0, 1);
  }
}

// The process's state letter from /proc (S: asleep), or '?'.
char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = all.rfind(')');
  return paren != std::string::npos && paren + 2 < all.size() ? all[paren + 2] : '?';
}

class StalledDisplayLatencyTest : public ::testing::TestWithParam<StallCase> {
 protected:
  void SetUp() override {
    const StallCase& c = GetParam();
    if (c.console == Console::Drawn && !testing::TmuxPane::available())
      GTEST_SKIP() << "tmux is not installed (scripts/deps installs it)";
    tag_ = "zolt-stalled-" + std::to_string(getpid()) + "-" + c.name;
    root_ = fs::temp_directory_path() / tag_;
    fs::remove_all(root_);
    ASSERT_EQ(sample::make_sample_board(root_.string(), {.installed = true}), "");
    std::ofstream(root_ / "ZOLT" / "ZOLTLOG1.ANS", std::ios::binary) << huge_bulletin();
    if (c.act != Act::F10 && !(c.act == Act::F8 && c.console == Console::Drawn)) one_minute_left();
  }
  void TearDown() override {
    caller_.hang_up();
    if (pid_ > 0 && GetParam().console == Console::Headless) {
      kill(pid_, SIGKILL);
      testing::wait_child_exit(pid_, 10000);
    }
    if (keys_ >= 0) close(keys_);
    if (errors_ >= 0) close(errors_);
    pane_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Line 5 of LORD's drop file: the caller has one minute.
  void one_minute_left() {
    const fs::path info = root_ / "LORD" / "INFO.1";
    std::vector<std::string> lines = testing::crlf_lines(testing::read_file(info));
    ASSERT_GT(lines.size(), 4u);
    lines[4] = "1";
    std::ofstream out(info, std::ios::binary);
    for (const std::string& l : lines) out << l << "\r\n";
  }

  // The door on node 1, dialling out to the caller's listener; headless
  // with a pipe for the sysop's keys and one for standard error, or drawn
  // in a tmux pane.
  void start_door() {
    int port = 0;
    const int listener = testing::listen_loopback(port);
    ASSERT_GE(listener, 0);
    std::map<std::string, std::string> env =
        testing::board_environment(root_, "connect:127.0.0.1:" + std::to_string(port));
    if (GetParam().console == Console::Headless) {
      int keys[2], errors[2];
      ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
      ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
      const std::string out = (root_ / "out.txt").string();
      pid_ = fork();
      ASSERT_GE(pid_, 0);
      if (pid_ == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || dup2(keys[0], 0) < 0 || dup2(o, 1) < 0 || dup2(errors[1], 2) < 0) _exit(127);
        testing::exec_child(ZOLT_BINARY, {"/N1", "/PC:\\LORD"}, env);
      }
      close(keys[0]);
      close(errors[1]);
      keys_ = keys[1];
      errors_ = errors[0];
    } else {
      pane_ = std::make_unique<testing::TmuxPane>(tag_);
      std::string script;
      for (const auto& [key, value] : env)
        if (key != "ZOLT_CONSOLE") script += "export " + key + "=" + quoted(value) + "\n";
      script += "export ZOLT_CONSOLE=tty\n";
      // door.sh becomes the door, so its pid is the door's.
      std::ofstream(root_ / "door.sh") << "echo $$ > " + quoted((root_ / "pid.txt").string()) + "\nexec " +
                                              quoted(ZOLT_BINARY) + " /N1 '/PC:\\LORD' > " +
                                              quoted((root_ / "out.txt").string()) + " 2>&1\n";
      script += "sh " + quoted((root_ / "door.sh").string()) + "\n";
      script += "echo $? > " + quoted((root_ / "exit.txt").string()) + "\n";
      std::ofstream(root_ / "run.sh") << script;
      ASSERT_TRUE(pane_->start(80, 25, "sh " + quoted((root_ / "run.sh").string())));
    }
    caller_.adopt(testing::accept_within(listener, 30000));
    connected_ms_ = now_ms();
    close(listener);
    ASSERT_TRUE(caller_.open()) << testing::read_file(root_ / "out.txt");
    if (GetParam().console == Console::Drawn) {
      ASSERT_TRUE(pane_->wait_until([&] { return !testing::read_file(root_ / "pid.txt").empty(); }));
      pid_ = std::stoi(testing::read_file(root_ / "pid.txt"));
    }
  }

  // To the bulletin, "=" at its first MORE prompt, and no more reading:
  // the door goes on writing until the line takes nothing.
  void stall_the_display() {
    ASSERT_TRUE(caller_.read_until("Where would you like to go")) << context();
    ASSERT_TRUE(caller_.send("I"));
    ASSERT_TRUE(caller_.read_until("What would you like to do")) << context();
    ASSERT_TRUE(caller_.send("2"));
    ASSERT_TRUE(caller_.read_until("MORE")) << context();
    ASSERT_TRUE(caller_.send("="));
    // Stalled: the bytes the kernel holds for the caller have stopped
    // growing for a while, and the door sleeps.
    int last = -1;
    int64_t same_since = now_ms();
    const int64_t settled = poll_until(
        [&] {
          const int unread = caller_.unread();
          if (unread != last) {
            last = unread;
            same_since = now_ms();
            return false;
          }
          return unread > 0 && now_ms() - same_since >= 300 && process_state(pid_) == 'S';
        },
        now_ms() + 20000);
    ASSERT_GE(settled, 0) << "the display never stalled\n" << context();
  }

  void press(Act act) {
    if (GetParam().console == Console::Headless) {
      const std::string key = act == Act::F8 ? std::string("\0\x42", 2) : std::string("\0\x44", 2);
      ASSERT_EQ(write(keys_, key.data(), key.size()), 2);
    } else {
      ASSERT_TRUE(pane_->send_key(act == Act::F8 ? "F8" : "F10"));
    }
  }

  // Whether the sysop has been shown `text`: on standard error headless,
  // on the pane when drawn.
  bool shown(const std::string& text) {
    if (GetParam().console == Console::Drawn) return pane_->text().find(text) != std::string::npos;
    pollfd p{errors_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      char buf[4096];
      const ssize_t n = read(errors_, buf, sizeof buf);
      if (n <= 0) break;
      errors_text_.append(buf, static_cast<size_t>(n));
    }
    return errors_text_.find(text) != std::string::npos;
  }

  // The seconds the drawn status line's clock shows ("  45:07"), -1 for none.
  int shown_seconds() {
    const std::vector<std::string> rows = pane_->rows();
    if (rows.size() < 25 || rows[24].size() < 80) return -1;
    int minutes = 0, seconds = 0;
    if (std::sscanf(rows[24].substr(73).c_str(), "%d:%d", &minutes, &seconds) != 2) return -1;
    return minutes * 60 + seconds;
  }

  // The program's exit code, or -1 when it has not ended by `deadline`.
  int exit_code(int64_t deadline) {
    if (GetParam().console == Console::Headless) {
      const int64_t left = deadline - now_ms();
      const std::optional<int> code = testing::wait_child_exit(pid_, static_cast<int>(left > 0 ? left : 0));
      if (code) pid_ = -1;
      return code.value_or(-1);
    }
    const fs::path file = root_ / "exit.txt";
    if (poll_until([&] { return testing::read_file(file).find('\n') != std::string::npos; }, deadline) < 0) return -1;
    return std::stoi(testing::read_file(file));
  }

  std::string log() const { return testing::read_file(root_ / "ZOLT" / "ZOLT.LOG"); }
  std::string context() {
    return (pane_ ? pane_->text() : std::string()) + "\n--- output:\n" + testing::read_file(root_ / "out.txt") +
           "\n--- standard error:\n" + errors_text_ + "\n--- log:\n" + log();
  }

  std::string tag_;
  fs::path root_;
  pid_t pid_ = -1;
  int keys_ = -1;
  int errors_ = -1;
  std::string errors_text_;
  int64_t connected_ms_ = 0;
  Caller caller_;
  std::unique_ptr<testing::TmuxPane> pane_;
};

TEST_P(StalledDisplayLatencyTest, TheSysopKeyTakesEffectWithin100Ms) {
  const StallCase& c = GetParam();
  start_door();
  if (HasFatalFailure()) return;
  stall_the_display();
  if (HasFatalFailure()) return;

  // The stop that ends the call, and what the sysop sees first.
  const bool clock_only = c.act == Act::F8 && c.console == Console::Drawn;
  const char* stop = c.act == Act::F10 ? kKicked : kTimeUp;
  int64_t from = 0;
  std::function<bool()> effect = [&] { return shown(stop); };
  // What `effect` reads: declared here, since it runs after the branches.
  int64_t next_read = 0;
  std::function<void()> read_slowly;
  int before = -1;
  if (c.act == Act::TimeOut) {
    // A caller who took nothing at all for 30 s would count as gone before
    // the minute is up: this one goes on reading, slowly (128 KB/s, far
    // slower than the door writes), so the display keeps waiting for the
    // line. The time limit falls due a minute after the door set it, just
    // before it dialled the caller.
    next_read = now_ms();
    read_slowly = [&] {
      if (now_ms() < next_read) return;
      caller_.read_some(16384);
      next_read += 125;
    };
    effect = [&] {
      read_slowly();
      return shown(stop);
    };
    from = connected_ms_ + 60000;
    for (int pass = 0; now_ms() < from - 100; ++pass) {
      poll(nullptr, 0, 25);
      read_slowly();
      // The pane is looked at less often: each look runs tmux.
      if (c.console == Console::Headless || pass % 8 == 0) {
        ASSERT_FALSE(shown(stop)) << "the time ran out early\n" << context();
      }
    }
  } else {
    if (clock_only) {
      // F8 takes a minute off the clock that the status line shows.
      ASSERT_GE(poll_until([&] { return (before = shown_seconds()) > 0; }, now_ms() + 10000), 0) << context();
      effect = [&] {
        const int now = shown_seconds();
        return now >= 0 && now <= before - 55;
      };
    }
    press(c.act);
    if (HasFatalFailure()) return;
    from = now_ms();
  }
  const int64_t seen = poll_until(effect, from + 20000);
  ASSERT_GE(seen, 0) << "no effect within 20 s\n" << context();
  const int64_t latency = seen - from;
  std::cout << "[ latency  ] " << c.name << ": " << latency << " ms\n";
  RecordProperty("latency_ms", std::to_string(latency));
  EXPECT_LE(latency, c.act == Act::TimeOut ? kLatencyMs + kTickMs : kLatencyMs) << context();

  if (clock_only) {
    // The call goes on; the caller's hang-up ends it.
    caller_.hang_up();
    EXPECT_EQ(exit_code(now_ms() + 40000), 0) << context();
    return;
  }
  // The call ends with its own stop: its line in the log, its wait, exit 0,
  // without waiting for the stalled line.
  EXPECT_EQ(exit_code(seen + 10000), 0) << context();
  EXPECT_NE(log().find(stop), std::string::npos) << context();
  EXPECT_EQ(log().find("Carrier Dropped"), std::string::npos) << context();
}

INSTANTIATE_TEST_SUITE_P(Keys, StalledDisplayLatencyTest, ::testing::ValuesIn(kCases), testing::CaseName());

}  // namespace
}  // namespace zolt
