// A sysop's mistakes in the board's set-up, each on every kind of line a BBS
// hands the door, on the built program: the line that names the mistake
// goes to ZOLT.LOG (the system's log when the log cannot take it) and to
// standard error unless standard error is the caller's line; the caller
// gets no path and no reason; the exit code is the door's; no file of the
// board changes. The system's log is the real one as the program reaches
// it: each run binds a datagram socket of the test as /dev/log in a mount
// namespace of its own, over which /dev is laid writable (the machine's
// /dev is not touched).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/child_exit.h"
#include "support/exec_child.h"
#include "support/loopback.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

constexpr int kExitLimitMs = 20000;
constexpr const char* kAsync = "Async Structure was NOT initialized properly!";
constexpr const char* kCallerNotice = "The door could not start. Please tell the sysop.";

// In a child, before it runs the program: a mount namespace of its own in
// which /dev is the machine's /dev with a writable layer (a tmpfs at
// `scratch`) over it, and `log_socket` bound there as /dev/log. False when
// the system allows none.
bool bind_private_dev_log(int log_socket, const std::string& scratch) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("zolt-test", scratch.c_str(), "tmpfs", 0, "mode=0700") != 0) return false;
  const std::string upper = scratch + "/upper", work = scratch + "/work";
  if (mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0700) != 0) return false;
  const std::string options = "lowerdir=/dev,upperdir=" + upper + ",workdir=" + work;
  if (mount("overlay", "/dev", "overlay", 0, options.c_str()) != 0) return false;
  unlink("/dev/log");  // the machine's own, if it has one, is hidden
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  return bind(log_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// What each line of the system's log said after its tag.
std::vector<std::string> system_log_lines(int log_socket) {
  std::vector<std::string> lines;
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(log_socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    std::string datagram(buffer, static_cast<size_t>(n));
    // "zolt[pid]: " (syslog) or "zolt: " (logger).
    const size_t tag = datagram.find(" zolt");
    const size_t colon = tag == std::string::npos ? tag : datagram.find(": ", tag);
    lines.push_back(colon == std::string::npos ? datagram : datagram.substr(colon + 2));
  }
  return lines;
}

// Whether a run can have a /dev/log of its own here (root, namespaces).
bool private_dev_log_possible(const fs::path& scratch) {
  const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const pid_t pid = fork();
  if (pid == 0) _exit(bind_private_dev_log(probe, scratch.string()) ? 0 : 1);
  close(probe);
  const std::optional<int> code = testing::wait_child_exit(pid, kExitLimitMs);
  return code && *code == 0;
}

// How the BBS starts the door.
enum class Way {
  kInetd,         // the caller's TCP socket as descriptors 0, 1 and 2
  kStdioPipes,    // a pipe each way as standard input and output; standard error the journal
  kHandedSocket,  // fd:3, one end of a socketpair; standard output and error the journal
  kTcp,           // tcp:127.0.0.1:PORT, the door listens; standard output and error the journal
};

struct LineKind {
  const char* name;
  Way way;
};

const LineKind kKinds[] = {
    {"inetd_socket", Way::kInetd},
    {"stdio_pipes", Way::kStdioPipes},
    {"handed_socket", Way::kHandedSocket},
    {"tcp_listen", Way::kTcp},
};

// One run's set-up, which a mistake changes.
struct RunSetUp {
  std::string program = ZOLT_BINARY;
  fs::path root;
  std::map<std::string, std::string> env;
  std::vector<std::string> args;
  std::string line;   // the right ZOLT_COM1 for the kind of line
  int busy_port = 0;  // a port the test listens on
};

struct Mistake {
  const char* name;
  void (*make)(RunSetUp&);
  // A part of the line that names it; "{root}" stands for the board's
  // system path.
  const char* message;
  const char* fixed;  // the fixed text beside it, or ""
  int exit_code;
  bool in_door_log;  // else in the system's log
  // The value names a line of its own (a device, a TCP port): standard I/O
  // is then the sysop's, not the caller's.
  bool names_another_line;
  // The door opens on the line before the mistake stops it: the caller sees
  // the banner and the plain notice, and LORD's drop file is written back
  // as every run that opened the door writes it.
  bool door_opens = false;
};

const Mistake kMistakes[] = {
    {"option_typo", [](RunSetUp& r) { r.env["ZOLT_COM1"] = r.line + ",telent"; },
     "unknown option \"telent\" (expected telnet, utf8 or nodcd)", kAsync, 0, true, false},
    {"unknown_kind", [](RunSetUp& r) { r.env["ZOLT_COM1"] = "bogus"; }, "ZOLT_COM1: bogus: unknown connection", kAsync,
     0, true, false},
    {"descriptor_not_open", [](RunSetUp& r) { r.env["ZOLT_COM1"] = "fd:9"; },
     "ZOLT_COM1: fd:9: descriptor 9: Bad file descriptor (it is not open", kAsync, 0, true, false},
    {"device_missing", [](RunSetUp& r) { r.env["ZOLT_COM1"] = "/dev/ttyS99"; },
     "ZOLT_COM1: /dev/ttyS99: cannot open: No such file or directory", kAsync, 0, true, true},
    {"device_not_a_terminal", [](RunSetUp& r) { r.env["ZOLT_COM1"] = "/dev/null"; },
     "ZOLT_COM1: /dev/null is not a terminal", kAsync, 0, true, true},
    {"port_out_of_range", [](RunSetUp& r) { r.env["ZOLT_COM1"] = "tcp:127.0.0.1:99999"; },
     "tcp:127.0.0.1:99999: expected tcp:HOST:PORT with a port from 1 to 65535", kAsync, 0, true, false},
    {"port_in_use", [](RunSetUp& r) { r.env["ZOLT_COM1"] = "tcp:127.0.0.1:" + std::to_string(r.busy_port); },
     "Address already in use (another program or node listens there", kAsync, 0, true, true},
    {"drives_colon", [](RunSetUp& r) { r.env["ZOLT_DRIVES"] = "C:" + r.root.string(); },
     "ZOLT_DRIVES: the entry \"C:{root}\" has \":\" where \"=\" belongs: write C={root}", "", 2, true, false},
    {"drives_not_a_letter", [](RunSetUp& r) { r.env["ZOLT_DRIVES"] = "1=/tmp;C=" + r.root.string(); },
     "the entry \"1=/tmp\" does not begin with a drive letter", "", 2, true, false},
    {"drives_trailing_letter", [](RunSetUp& r) { r.env["ZOLT_DRIVES"] += ";D"; }, "the entry \"D\" names no directory",
     "", 2, true, false},
    {"drives_empty_path", [](RunSetUp& r) { r.env["ZOLT_DRIVES"] += ";E="; },
     "the entry \"E=\" names no directory: write E=/path", "", 2, true, false},
    {"lord_directory_missing",
     [](RunSetUp& r) {
       r.args = {"/N1", "/PC:\\NOLORD"};
     },
     "LORD's directory C:\\NOLORD ({root}/NOLORD) does not exist", "Error opening INFO.* File! C:\\NOLORD\\INFO.1", 0,
     true, false},
    {"hub_directory_missing", [](RunSetUp& r) { r.env["ZOLT_HOME"] = (r.root / "NOZOLT").string(); },
     "cannot change to the hub's directory C:\\NOZOLT ({root}/NOZOLT): it does not exist", "", 2, false, false},
    {"log_unwritable",
     [](RunSetUp& r) {
       r.env["ZOLT_COM1"] = "bogus";
       fs::remove(r.root / "ZOLT" / "ZOLT.LOG");
       fs::create_directory(r.root / "ZOLT" / "ZOLT.LOG");
     },
     "ZOLT_COM1: bogus: unknown connection", "", 0, false, false},
    {"hub_list_unreadable",
     [](RunSetUp& r) {
       fs::remove(r.root / "ZOLT" / "3RDPARTY.ZLT");
       fs::create_directory(r.root / "ZOLT" / "3RDPARTY.ZLT");
     },
     "C:\\ZOLT\\3RDPARTY.ZLT ({root}/ZOLT/3RDPARTY.ZLT): Is a directory", "", 0, true, false, true},
};

std::string with_root(std::string text, const fs::path& root) {
  for (size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}"))
    text.replace(at, 6, root.string());
  return text;
}

// Every regular file under `dir` with its bytes, but the door's log and
// the node's time carry (ZOLT<node>.SEC, the hub's own note of the seconds
// a run used, which every run that has read the drop file leaves).
std::map<std::string, std::string> board_files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name != "ZOLT.LOG" && name != "ZOLT1.SEC")
      files[e.path().string()] = read_file(e.path());
  }
  return files;
}

// All a descriptor gives until its end or `limit_ms`.
std::string read_to_end(int fd, int limit_ms) {
  std::string bytes;
  const int64_t end = testing::now_ms() + limit_ms;
  for (;;) {
    const int64_t left = end - testing::now_ms();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

// A board, a run's set-up on it for the line kind, and the run started as
// that kind's BBS starts it with the system's log of its own.
class RefusalRun : public ::testing::Test {
 protected:
  // The board (with its shell loop) and the right set-up for `kind`.
  void prepare(const std::string& label, const LineKind& kind) {
    root_ = fs::temp_directory_path() / ("zolt-refusal-" + std::to_string(getpid()) + "-" + label);
    fs::remove_all(root_);
    fs::create_directories(root_ / "dev");
    if (!private_dev_log_possible(root_ / "dev")) GTEST_SKIP() << "no mount namespace for a /dev/log of the test's own";
    ASSERT_EQ(sample::make_sample_board((root_ / "board").string(), {.installed = true, .program = ZOLT_BINARY}), "");
    listener_ = testing::listen_loopback(set_up_.busy_port);
    ASSERT_GE(listener_, 0);
    RunSetUp& run = set_up_;
    run.root = root_ / "board";
    run.env = testing::board_environment(run.root);
    run.args = {"/N1", "/PC:\\LORD"};
    run.line = kind.way == Way::kInetd          ? "stdio,telnet"
               : kind.way == Way::kStdioPipes   ? "stdio"
               : kind.way == Way::kHandedSocket ? "fd:3"
                                                : "tcp:127.0.0.1:" + std::to_string(testing::free_tcp_port());
    run.env["ZOLT_COM1"] = run.line;
    log_socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(log_socket_, 0);
  }

  // Runs the set-up to its end: the exit code (nothing when it did not
  // end), what the caller's end received, what the system's log got.
  std::optional<int> run_to_end(const LineKind& kind, bool door_opens = false) {
    const pid_t pid = start(kind, set_up_, journal());
    if (pid <= 0) return std::nullopt;
    // A tcp: line that gets as far as listening waits for its caller.
    if (kind.way == Way::kTcp && door_opens)
      caller_ = testing::dial_loopback(std::stoi(set_up_.line.substr(set_up_.line.rfind(':') + 1)), 10000);
    const std::optional<int> code = testing::wait_child_exit(pid, kExitLimitMs);
    if (!code) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    caller_saw_ = caller_ >= 0 ? read_to_end(caller_, 2000) : "";
    if (keep_open_ >= 0) close(keep_open_);
    keep_open_ = -1;
    system_log_ = system_log_lines(log_socket_);
    return code;
  }

  fs::path journal() const { return root_ / "journal.txt"; }

  // The caller got at most the plain notice: no path, no reason.
  void expect_caller_told_nothing() const {
    std::string rest = caller_saw_;
    // What a door that opened sent before it stopped: everything up to the
    // notice.
    if (const size_t notice = rest.rfind(kCallerNotice); door_opened_ && notice != std::string::npos)
      rest.erase(0, notice);
    for (size_t at = rest.find(kCallerNotice); at != std::string::npos; at = rest.find(kCallerNotice))
      rest.erase(at, std::strlen(kCallerNotice));
    EXPECT_EQ(rest.find_first_not_of("\r\n"), std::string::npos) << caller_saw_;
  }

  std::string system_log_text() const {
    std::string text;
    for (const std::string& line : system_log_) text += line + "\n";
    return text;
  }

  void TearDown() override {
    for (int fd : {listener_, caller_, log_socket_})
      if (fd >= 0) close(fd);
    fs::remove_all(root_);
  }

  // Starts the door as the kind's BBS does; the test keeps the caller's
  // end in caller_ (-1 for a tcp: line, which nobody dials).
  pid_t start(const LineKind& kind, const RunSetUp& run, const fs::path& journal) {
    int child_line = -1, child_in = -1, child_out = -1;
    int ends[2];
    switch (kind.way) {
      case Way::kInetd: {
        int port = 0;
        const int listener = testing::listen_loopback(port);
        if (listener < 0) return -1;
        caller_ = testing::dial_loopback(port, 5000);
        child_line = testing::accept_within(listener, 5000);
        close(listener);
        break;
      }
      case Way::kStdioPipes: {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return -1;
        child_in = in[0];
        keep_open_ = in[1];  // the caller sends nothing and keeps its end
        child_out = out[1];
        caller_ = out[0];
        break;
      }
      case Way::kHandedSocket:
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
        caller_ = ends[0];
        child_line = ends[1];
        break;
      case Way::kTcp:
        break;
    }
    const testing::ExecVectors vectors(run.program, run.args, run.env);
    const std::string scratch = (root_ / "dev").string();
    const std::string dir = (run.root / "ZOLT").string();
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      if (!bind_private_dev_log(log_socket_, scratch)) _exit(126);
      const int null = open("/dev/null", O_RDWR);
      const int log = open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (null < 0 || log < 0) _exit(127);
      switch (kind.way) {
        case Way::kInetd:
          for (int to : {0, 1, 2}) dup2(child_line, to);
          break;
        case Way::kStdioPipes:
          dup2(child_in, 0);
          dup2(child_out, 1);
          dup2(log, 2);
          break;
        case Way::kHandedSocket:
          dup2(null, 0);
          dup2(log, 1);
          dup2(log, 2);
          dup2(child_line, 3);
          break;
        case Way::kTcp:
          dup2(null, 0);
          dup2(log, 1);
          dup2(log, 2);
          break;
      }
      if (chdir(dir.c_str()) != 0) _exit(127);
      for (int fd = kind.way == Way::kHandedSocket ? 4 : 3; fd < 1024; ++fd) close(fd);
      execve(run.program.c_str(), vectors.argv(), vectors.envp());
      _exit(127);
    }
    for (int fd : {child_line, child_in, child_out})
      if (fd >= 0) close(fd);
    return pid;
  }

  fs::path root_;
  RunSetUp set_up_;
  int listener_ = -1;
  int caller_ = -1;
  int keep_open_ = -1;
  int log_socket_ = -1;
  std::string caller_saw_;
  bool door_opened_ = false;
  std::vector<std::string> system_log_;
};

class RefusalTest : public RefusalRun, public ::testing::WithParamInterface<std::tuple<Mistake, LineKind>> {
 protected:
  void SetUp() override {
    const auto& [mistake, kind] = GetParam();
    prepare(std::string(mistake.name) + "-" + kind.name, kind);
  }
};

TEST_P(RefusalTest, TheSysopIsToldWhereTheSysopLooksAndTheCallerNothing) {
  const auto& [mistake, kind] = GetParam();
  RunSetUp& run = set_up_;
  const std::string log_before = read_file(run.root / "ZOLT" / "ZOLT.LOG");
  mistake.make(run);
  std::map<std::string, std::string> files_before = board_files(run.root);
  const std::string message = with_root(mistake.message, run.root);

  door_opened_ = mistake.door_opens;
  const std::optional<int> code = run_to_end(kind, mistake.door_opens);
  ASSERT_TRUE(code) << "the door did not end";
  EXPECT_EQ(*code, mistake.exit_code);

  // The door's log, and the system's log only when the door's cannot take it.
  const fs::path log = run.root / "ZOLT" / "ZOLT.LOG";
  const std::string log_after = fs::is_regular_file(log) ? read_file(log) : std::string();
  for (const std::string& line : system_log_) EXPECT_EQ(line.rfind("Node 1: ", 0), 0u) << line;
  if (mistake.in_door_log) {
    ASSERT_EQ(log_after.rfind(log_before, 0), 0u) << "the log lost lines";
    const std::string added = log_after.substr(log_before.size());
    EXPECT_NE(added.find(message), std::string::npos) << added;
    if (*mistake.fixed) {
      EXPECT_NE(added.find(mistake.fixed), std::string::npos) << added;
    }
    EXPECT_EQ(system_log_text().find(message), std::string::npos) << system_log_text();
  } else {
    EXPECT_NE(system_log_text().find(message), std::string::npos) << system_log_text();
  }

  // Standard error, where it is not the caller's line.
  const std::string journal_text = read_file(journal());
  if (kind.way != Way::kInetd) {
    EXPECT_NE(journal_text.find(message), std::string::npos) << journal_text;
  }

  // The caller: standard I/O is the sysop's when the value names a line of
  // its own.
  if (!(kind.way == Way::kStdioPipes && mistake.names_another_line)) expect_caller_told_nothing();

  // No file of the board changed (but the drop file an opened door gives
  // back to LORD, and the bulletins it makes).
  std::map<std::string, std::string> files_after = board_files(run.root);
  if (mistake.door_opens) {
    const std::string drop_file = (run.root / "LORD" / "INFO.1").string();
    EXPECT_TRUE(files_after.count(drop_file));
    files_after.erase(drop_file);
    files_before.erase(drop_file);
    // The bulletins every run that opened the door makes at its end.
    for (auto it = files_after.begin(); it != files_after.end();)
      it = fs::path(it->first).filename().string().rfind("ZOLTLOG", 0) == 0 && !files_before.count(it->first)
               ? files_after.erase(it)
               : std::next(it);
    EXPECT_NE(caller_saw_.find(kCallerNotice), std::string::npos) << caller_saw_;
  }
  EXPECT_EQ(files_after, files_before);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Mistake, LineKind>>& info) {
  return std::string(std::get<0>(info.param).name) + "_on_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Mistakes, RefusalTest,
                         ::testing::Combine(::testing::ValuesIn(kMistakes), ::testing::ValuesIn(kKinds)), case_name);

// The shell loop's own complaints: the system's log (logger, ident zolt,
// the node first) and standard error unless it is the caller's line, never
// a shell's error on the caller's line.
struct LoopMistake {
  const char* name;
  void (*make)(RunSetUp&);
  const char* message;  // "{root}" stands for the board's system path
  const char* node;     // the system log line's label
  int exit_code;
};

const LoopMistake kLoopMistakes[] = {
    {"lord_directory_gone", [](RunSetUp& r) { fs::rename(r.root / "LORD", r.root / "LORD.gone"); },
     "LORD's directory {root}/LORD does not exist or cannot be entered: run zolt INSTALL again", "Node 1: ", 1},
    {"node_not_a_number", [](RunSetUp& r) { r.args = {"x"}; }, "the node number must be a decimal number, not 'x'",
     "Node ?: ", 2},
    {"hub_program_gone",
     [](RunSetUp& r) {
       const fs::path loop = r.root / "ZOLT" / "zolt.sh";
       std::string text = read_file(loop);
       const std::string from = "program='" + std::string(ZOLT_BINARY) + "'";
       text.replace(text.find(from), from.size(), "program='" + (r.root / "nozolt").string() + "'");
       std::ofstream(loop, std::ios::binary | std::ios::trunc) << text;
     },
     "the hub's program {root}/nozolt is not there or not executable", "Node 1: ", 1},
};

class LoopRefusalTest : public RefusalRun, public ::testing::WithParamInterface<std::tuple<LoopMistake, LineKind>> {
 protected:
  void SetUp() override {
    const auto& [mistake, kind] = GetParam();
    prepare(std::string("loop-") + mistake.name + "-" + kind.name, kind);
  }
};

TEST_P(LoopRefusalTest, TheLoopTellsTheSysopAndTheCallerNothing) {
  const auto& [mistake, kind] = GetParam();
  RunSetUp& run = set_up_;
  run.program = (run.root / "ZOLT" / "zolt.sh").string();
  run.args = {"1"};
  run.env["PATH"] = "/usr/bin:/bin";
  mistake.make(run);
  const std::string message = with_root(mistake.message, run.root);

  const std::optional<int> code = run_to_end(kind);
  ASSERT_TRUE(code) << "the loop did not end";
  EXPECT_EQ(*code, mistake.exit_code);
  EXPECT_NE(system_log_text().find(std::string(mistake.node) + message), std::string::npos) << system_log_text();
  const std::string journal_text = read_file(journal());
  if (kind.way != Way::kInetd) {
    EXPECT_NE(journal_text.find("zolt.sh: " + message), std::string::npos) << journal_text;
  }
  expect_caller_told_nothing();
}

std::string loop_case_name(const ::testing::TestParamInfo<std::tuple<LoopMistake, LineKind>>& info) {
  return std::string(std::get<0>(info.param).name) + "_on_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Mistakes, LoopRefusalTest,
                         ::testing::Combine(::testing::ValuesIn(kLoopMistakes), ::testing::ValuesIn(kKinds)),
                         loop_case_name);

}  // namespace
}  // namespace zolt
