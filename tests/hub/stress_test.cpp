// Fifty nodes of one board visit at once over loopback TCP, each visit a
// launch, for a stretch of time (ZOLT_STRESS_SECONDS, 90 by default), while
// the test reads the bulletins again and again and the sysop works: the
// usage editor opened every few seconds for about two seconds (stepping
// through the records, keys that change nothing, one record added), and
// INSTALL, UNINSTALL and INSTALL again on a copy of the board taken while
// the nodes play. Every launch is counted once, every line of the log is
// whole and there for each visit, no run-time error reaches the log, every
// bulletin read is whole, and LORD's entries end up exactly once between
// the two lists, on the board and on the copy. Every wait is bounded and
// sleeps; nothing assumes a fast machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/door_process.h"
#include "support/tcp_test_peer.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kNodes = 50;
constexpr size_t kRecord = 83;

using testing::crlf_lines;

// A bulletin as its writer leaves it: every line ended, its head lines in
// place. An empty read is a file that is not there (yet).
bool whole_bulletin(const std::string& text, const std::string& head) {
  if (text.empty()) return true;
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  std::vector<std::string> lines = crlf_lines(text);
  return lines.size() >= 4 && lines[1].size() >= head.size() &&
         lines[1].compare(lines[1].size() - head.size(), head.size(), head) == 0;
}

int total_uses(const std::string& usage) {
  int total = 0;
  for (size_t at = kRecord; at + kRecord <= usage.size(); at += kRecord)
    total += static_cast<unsigned char>(usage[at + 81]) | (static_cast<unsigned char>(usage[at + 82]) << 8);
  return total;
}

int stress_seconds() {
  const char* v = std::getenv("ZOLT_STRESS_SECONDS");
  return v ? std::max(1, std::atoi(v)) : 90;
}

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-stress-" + std::to_string(getpid()));
    fs::remove_all(root_);
    ASSERT_EQ(sample::make_sample_board(root_.string()), "");
    for (int node = 1; node <= kNodes; ++node) give_the_call_time(node);
  }

  // The node's drop file as LORD writes it for a new call, with a full
  // hour: every visit takes time off the one it writes back, and a node
  // makes more visits than a player has minutes. Players 0 and 1 are alive.
  void give_the_call_time(int node) const {
    const int alive[] = {0, 1};
    std::ofstream(root_ / "LORD" / ("INFO." + std::to_string(node)), std::ios::binary | std::ios::trunc)
        << sample::drop_file_text(alive[node % 2], "Node" + std::to_string(node), 60, 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  // One node's visits until `until`: the caller dials the node's loopback
  // TCP listener, and the accepted socket is handed to the hub as a BBS
  // hands over a call (fd:3); the caller presses 1 until the hub launches;
  // the IGM then "runs" for a moment before the next visit. Writes
  // "<launches> <failures> <lost calls>" to result.<node>. A lost call is a
  // connection the test's own side could not make (the hub never started).
  void run_node(int node, Clock::time_point until) const {
    int launches = 0;
    int failures = 0;
    int lost = 0;
    std::string why;
    const std::string out = (root_ / ("out." + std::to_string(node))).string();
    std::map<std::string, std::string> env = testing::board_environment(root_, "fd:3");
    int port = 0;
    const int listener = testing::listen_loopback(port, 4);
    while (Clock::now() < until && listener >= 0) {
      give_the_call_time(node);
      testing::TcpTestPeer caller;
      const int line = caller.dial(port, 10000) ? accept(listener, nullptr, nullptr) : -1;
      testing::DoorProcess door;
      door.set_working_dir((root_ / "ZOLT").string());
      const bool started = line >= 0 && door.start(ZOLT_BINARY, {"/N" + std::to_string(node), "/PC:\\LORD"}, env, out,
                                                   "/dev/null", line, 3);
      if (line >= 0) close(line);
      if (!started) {
        ++lost;
        poll(nullptr, 0, 100);
        continue;
      }
      const Clock::time_point give_up = Clock::now() + std::chrono::seconds(120);
      auto next_key = Clock::now();
      std::optional<int> code;
      while (!(code = door.exit_if_ended()) && Clock::now() < give_up) {
        caller.receive_some(50);  // takes what the door sends, sleeping up to 50 ms
        if (Clock::now() >= next_key) {
          caller.send_text("1");
          next_key = Clock::now() + std::chrono::milliseconds(300);
        }
      }
      caller.hang_up();
      if (!code) code = door.wait_exit(60000);
      if (*code == 1) {
        ++launches;
      } else {
        ++failures;
        if (why.empty()) why = "exit " + std::to_string(*code) + ": " + testing::read_file(out);
      }
      poll(nullptr, 0, 200);  // the IGM runs
    }
    if (listener >= 0) close(listener);
    std::ofstream(root_ / ("result." + std::to_string(node))) << launches << " " << failures << " " << lost << "\n"
                                                              << why;
  }

  // Runs a sysop command in `dir` (a board's ZOLT directory) with keys
  // sent through a pipe, `pause_ms` apart, as a sysop types them; its exit
  // code, or -1 when it could not be run.
  int sysop_command(const fs::path& board, const std::string& command, const std::vector<std::string>& keys,
                    int pause_ms, const std::string& out) const {
    const fs::path fifo = root_ / ("sysop-keys-" + std::to_string(getpid()));
    fs::remove(fifo);
    if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
    testing::DoorProcess door;
    door.set_working_dir((board / "ZOLT").string());
    if (!door.start(ZOLT_BINARY, {command}, testing::board_environment(board), out, fifo.string())) return -1;
    int w = -1;
    for (int waited = 0; w < 0 && waited < 10000; waited += 5) {
      w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w < 0) poll(nullptr, 0, 5);
    }
    if (w >= 0) {
      fcntl(w, F_SETFL, fcntl(w, F_GETFL) & ~O_NONBLOCK);
      for (const std::string& k : keys) {
        poll(nullptr, 0, pause_ms);
        if (::write(w, k.data(), k.size()) != static_cast<ssize_t>(k.size())) break;
      }
      close(w);
    }
    fs::remove(fifo);
    return door.wait_exit(60000);
  }

  // The sysop at work until `until`. Writes "<editor runs> <records added>"
  // and, from the second line on, what went wrong to sysop.result.
  void run_sysop(Clock::time_point until, const std::vector<std::string>& igm_lines) const {
    int editor_runs = 0;
    int added = 0;
    std::string wrong;
    const std::string out = (root_ / "sysop.out").string();
    bool copied = false;
    const Clock::time_point copy_at = Clock::now() + (until - Clock::now()) / 3;
    const std::string right("\0M", 2), left("\0K", 2);
    while (Clock::now() < until) {
      poll(nullptr, 0, 3000);
      // Keys that change nothing (the arrows, N and U with empty answers)
      // and one A, the only change: a record "New IGM" with one use.
      const int code = sysop_command(root_, "EDIT", {right, left, "N", "\r", "U", "\r", right, "A", "\x1b"}, 200, out);
      if (code == 0) {
        ++editor_runs;
        ++added;
      } else if (wrong.empty()) {
        wrong = "EDIT ended with " + std::to_string(code) + ": " + testing::read_file(out);
      }
      if (!copied && Clock::now() >= copy_at) {
        copied = true;
        const std::string problem = install_on_a_copy(igm_lines);
        if (!problem.empty() && wrong.empty()) wrong = problem;
      }
    }
    std::ofstream(root_ / "sysop.result") << editor_runs << " " << added << "\n" << wrong;
  }

  // INSTALL, UNINSTALL and INSTALL again on a copy of the board taken now,
  // while the nodes play; what went wrong, or "".
  std::string install_on_a_copy(const std::vector<std::string>& igm_lines) const {
    const fs::path copy = root_ / "copy";
    std::error_code ec;
    fs::remove_all(copy, ec);
    for (const char* dir : {"LORD", "ZOLT"}) {
      fs::create_directories(copy / dir, ec);
      for (const auto& e : fs::directory_iterator(root_ / dir, ec))
        if (e.is_regular_file(ec)) fs::copy_file(e.path(), copy / dir / e.path().filename(), ec);
    }
    const std::string out = (root_ / "copy.out").string();
    const std::vector<std::string> sorted_igms = sorted(igm_lines);
    auto entries_once = [&](const char* step, const char* list, std::vector<std::string> lines) {
      std::vector<std::string> igms;
      for (const std::string& l : lines)
        if (l.find("ZOLT") == std::string::npos) igms.push_back(l);
      return sorted(igms) == sorted_igms ? std::string()
                                         : std::string(step) + ": " + list + " does not hold each entry once";
    };
    const std::string lord = (copy / "LORD" / "3RDPARTY.DAT").string();
    const std::string hub = (copy / "ZOLT" / "3RDPARTY.ZLT").string();
    for (const char* step : {"INSTALL", "UNINSTALL", "INSTALL again"}) {
      const bool install = step[0] == 'I';
      const int code = install ? sysop_command(copy, "INSTALL", {"C:\\LORD\r", "N"}, 0, out)
                               : sysop_command(copy, "UNINSTALL", {"C:\\ZOLT\r", "C:\\LORD\r"}, 0, out);
      if (code != 0) return std::string(step) + " ended with " + std::to_string(code) + ": " + testing::read_file(out);
      const std::string problem = install ? entries_once(step, "3RDPARTY.ZLT", crlf_lines(testing::read_file(hub)))
                                          : entries_once(step, "3RDPARTY.DAT", crlf_lines(testing::read_file(lord)));
      if (!problem.empty()) return problem;
      if (install && crlf_lines(testing::read_file(lord)).size() != 2)
        return std::string(step) + ": LORD's list is not the hub's entry alone";
    }
    return "";
  }

  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  fs::path root_;
};

TEST_F(StressTest, FiftyNodesCountEveryLaunchAndKeepTheBulletinsWhole) {
  const std::string lord_before = testing::read_file(root_ / "LORD" / "3RDPARTY.DAT");
  const Clock::time_point until = Clock::now() + std::chrono::seconds(stress_seconds());
  std::vector<pid_t> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      run_node(node, until);
      _exit(0);
    }
    nodes.push_back(pid);
  }
  std::vector<std::string> igm_lines;
  for (const std::string& line : crlf_lines(lord_before))
    if (line.find("ZOLT") == std::string::npos) igm_lines.push_back(line);
  const pid_t sysop = fork();
  ASSERT_GE(sysop, 0);
  if (sysop == 0) {
    run_sysop(until, igm_lines);
    _exit(0);
  }
  nodes.push_back(sysop);

  // Read every bulletin again and again while the nodes run.
  const std::pair<const char*, const char*> bulletins[] = {{"ZOLTLOG1.ASC", "  ZOLT's IGMs usage."},
                                                           {"ZOLTLOG1.ANS", "  ZOLT's IGMs usage."},
                                                           {"ZOLTLOG2.ASC", "  ZOLT's Top Ten IGMs."},
                                                           {"ZOLTLOG2.ANS", "  ZOLT's Top Ten IGMs."}};
  int reads = 0;
  std::vector<std::string> broken;
  size_t running = nodes.size();
  while (running > 0) {
    for (const auto& [name, head] : bulletins) {
      const std::string text = testing::read_file(root_ / "ZOLT" / name);
      ++reads;
      if (!whole_bulletin(text, head) && broken.size() < 3) broken.push_back(std::string(name) + ":\n" + text);
    }
    poll(nullptr, 0, 20);
    for (pid_t& pid : nodes)
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = 0;
        --running;
      }
  }

  int launches = 0;
  int failures = 0;
  int lost = 0;
  std::string why;
  std::map<int, int> node_launches;
  std::map<int, int> node_starts;
  for (int node = 1; node <= kNodes; ++node) {
    std::ifstream in(root_ / ("result." + std::to_string(node)));
    int l = 0, f = 0, n = 0;
    ASSERT_TRUE(in >> l >> f >> n) << "node " << node;
    launches += l;
    failures += f;
    lost += n;
    if (l > 0) node_launches[node] = l;
    if (l + f > 0) node_starts[node] = l + f;
    if (f > 0 && why.empty()) why = testing::read_file(root_ / ("result." + std::to_string(node)));
  }
  EXPECT_EQ(failures, 0) << why;
  EXPECT_GE(launches, kNodes);
  std::ifstream sysop_result(root_ / "sysop.result");
  int editor_runs = 0;
  int added = 0;
  ASSERT_TRUE(sysop_result >> editor_runs >> added);
  std::stringstream sysop_wrong;
  sysop_wrong << sysop_result.rdbuf();
  EXPECT_EQ(sysop_wrong.str(), "\n");
  EXPECT_GE(editor_runs, 1);
  // Every launch's use, and each record the editor added with its one use.
  EXPECT_EQ(total_uses(testing::read_file(root_ / "ZOLT" / "ZOLT.DAT")), launches + added);
  const std::string log = testing::read_file(root_ / "ZOLT" / "ZOLT.LOG");
  EXPECT_EQ(log.find("Runtime error"), std::string::npos) << log.substr(log.find("Runtime error"), 300);
  // The log line by line: each whole, one entered and one left line per
  // launch of each node, one exited line per editor run.
  const std::regex activity(
      "> [0-3][0-9]-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9] "
      "ZOLT Node ([0-9]+) (.*) (entered ZOLT\\.|left ZOLT and entered (.*)\\.|exited ZOLT and returned to LORD\\.)");
  std::map<int, int> entered, left;
  int exited = 0;
  std::vector<std::string> torn;
  ASSERT_TRUE(log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") == 0);
  for (const std::string& line : crlf_lines(log)) {
    std::smatch m;
    if (!std::regex_match(line, m, activity)) {
      if (torn.size() < 3) torn.push_back(line);
      continue;
    }
    const int node = std::stoi(m[2].str());
    const std::string event = m[4].str();
    if (event == "entered ZOLT.") {
      ++entered[node];
    } else if (event.rfind("left", 0) == 0) {
      ++left[node];
    } else {
      ++exited;
    }
  }
  EXPECT_TRUE(torn.empty()) << torn.front();
  EXPECT_EQ(left, node_launches);
  EXPECT_EQ(entered, node_starts);
  EXPECT_EQ(exited, editor_runs);
  EXPECT_TRUE(broken.empty()) << broken.front();
  EXPECT_GT(reads, 0);

  // LORD's entries, each exactly once between the two lists.
  std::vector<std::string> before = crlf_lines(lord_before);
  std::vector<std::string> after = crlf_lines(testing::read_file(root_ / "LORD" / "3RDPARTY.DAT"));
  for (const std::string& line : crlf_lines(testing::read_file(root_ / "ZOLT" / "3RDPARTY.ZLT"))) after.push_back(line);
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  RecordProperty("launches", launches);
  RecordProperty("lost_calls", lost);
  RecordProperty("editor_runs", editor_runs);
  RecordProperty("bulletin_reads", reads);
}

}  // namespace
}  // namespace zolt
