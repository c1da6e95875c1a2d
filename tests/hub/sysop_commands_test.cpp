// The sysop's commands end to end, as a sysop runs them: the program
// started from the hub's directory on the sample board, its answers coming
// down a pipe as raw key bytes (the local keyboard of ZOLT_CONSOLE=none),
// its console lines on standard output. Between the commands a player
// visits through the installed shell loop, with the test as the caller on
// a TCP line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/door_process.h"
#include "support/tcp_test_peer.h"
#include "support/visit_caller.h"
#include "support/vterm_screen.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::DoorProcess;
using testing::TcpTestPeer;
using testing::VtermScreen;
using Lines = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

constexpr int kExitLimitMs = 20000;

std::string crlf(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Lines kHubEntry = {"C:\\ZOLT\\ZOLT.BAT * C:\\LORD\\", "`1ZOLT`2 pathways to many other exciting places."};
// The hub in C:\ZOLT and LORD in C:\LORD: one drive, two directories.
const Lines kBatchLoop = {
    "@ECHO OFF",  ":ZOLT", "  CD\\ZOLT",      "  ZOLT.EXE /N%1 /P%2", "  CD\\LORD", "  IF ERRORLEVEL 1 GOTO RUN",
    "  GOTO END", ":RUN",  "  CALL ZT%1.BAT", "  GOTO ZOLT",          ":END"};
const std::string kMoveLine = "Copying C:\\LORD\\3RDPARTY.DAT to C:\\ZOLT\\3RDPARTY.ZLT";
const std::string kReturnLine = "Copying C:\\ZOLT\\3RDPARTY.ZLT to C:\\LORD\\3RDPARTY.DAT";

// Extended keys as the local keyboard gives them: a 0, then the scan code.
const std::string kRight("\0\x4D", 2);
const std::string kLeft("\0\x4B", 2);
const std::string kEsc = "\x1b";

struct Usage {
  std::string title;
  int uses;
};

// The usage file's bytes: an 83-byte header with no title and no uses,
// then one record per IGM (length byte, 80 title bytes zero-padded, the
// count as a little-endian 16-bit number).
std::string usage_file(const std::vector<Usage>& records) {
  auto record = [](const std::string& title, int uses) {
    std::string r(83, '\0');
    r[0] = static_cast<char>(title.size());
    r.replace(1, title.size(), title);
    r[81] = static_cast<char>(uses & 0xFF);
    r[82] = static_cast<char>((uses >> 8) & 0xFF);
    return r;
  };
  std::string bytes = record("", 0);
  for (const Usage& u : records) bytes += record(u.title, u.uses);
  return bytes;
}

// The caller on the TCP line, with the screen a BBS terminal would show.
class Caller {
 public:
  bool dial(int port) { return peer_.dial(port); }
  void send(const std::string& keys) { peer_.send_text(keys); }
  void hang_up() {
    peer_.hang_up();
    screen_ = std::make_unique<VtermScreen>();
    clear_fix_ = {};
  }
  std::string screen_text() const { return screen_->text(); }

  // Reads the line into the screen until `text` shows on it; false after
  // `limit_ms` without it.
  bool wait_for(const std::string& text, int limit_ms = 10000) {
    for (int waited = 0; waited < limit_ms; waited += 20) {
      screen_->feed(clear_fix_.apply(peer_.receive(65536, 20)));
      if (screen_->text().find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  TcpTestPeer peer_;
  std::unique_ptr<VtermScreen> screen_ = std::make_unique<VtermScreen>();
  testing::BbsClearFix clear_fix_;
};

class SysopCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = std::string("zolt-sysop-") + std::to_string(getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::temp_directory_path() / name;
    scratch_ = fs::temp_directory_path() / (name + "-scratch");
    fresh_board();
  }
  void TearDown() override {
    fs::remove_all(root_);
    fs::remove_all(scratch_);
  }

  // The sample board as it is made, before the hub is installed: LORD's
  // list holds the IGMs but not the hub's own entry.
  void fresh_board() {
    fs::remove_all(root_);
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    ASSERT_EQ(sample::make_sample_board(root_.string()), "");
    lord_list_ = file("LORD/3RDPARTY.DAT");
    const Lines lines = lines_of(lord_list_);
    ASSERT_EQ(lines.size(), 40u);
    for (const std::string& line : kHubEntry) ASSERT_EQ(std::count(lines.begin(), lines.end(), line), 0) << line;
    ASSERT_FALSE(exists("ZOLT/zolt.sh"));
  }

  std::map<std::string, std::string> environment() const { return testing::board_environment(root_); }

  // Runs the program with `args` from the hub's directory, as the sysop
  // does, and sends `keys` down its standard input, a pipe that closes
  // after them. The exit code, or -1 when the program did not end in time.
  int run_sysop(const std::vector<std::string>& args, const std::string& keys, const std::string& from = "ZOLT") {
    const fs::path fifo = scratch_ / "keys";
    fs::remove(fifo);
    if (mkfifo(fifo.c_str(), 0600) != 0) return -2;
    DoorProcess door;
    door.set_working_dir((root_ / from).string());
    if (!door.start(ZOLT_BINARY, args, environment(), (scratch_ / "sysop.txt").string(), fifo.string())) return -2;
    // The child opens the pipe for reading before it starts the program;
    // until then a writer cannot open it.
    int w = -1;
    for (int waited = 0; w < 0 && waited < kExitLimitMs; waited += 5) {
      w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w < 0) poll(nullptr, 0, 5);
    }
    if (w < 0) {
      door.wait_exit(0);
      return -1;
    }
    fcntl(w, F_SETFL, fcntl(w, F_GETFL) & ~O_NONBLOCK);
    for (size_t sent = 0; sent < keys.size();) {
      ssize_t n = ::write(w, keys.data() + sent, keys.size() - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(w);
    const int code = door.wait_exit(kExitLimitMs);
    sysop_output_ = door.output();
    return code;
  }

  int install(const std::string& keys) { return run_sysop({"INSTALL"}, keys); }

  std::string file(const std::string& relative) const { return testing::read_file(root_ / relative); }
  void write(const std::string& relative, const std::string& bytes) const {
    std::ofstream(root_ / relative, std::ios::binary | std::ios::trunc) << bytes;
  }
  bool exists(const std::string& relative) const { return fs::exists(root_ / relative); }
  std::string log() const { return file("ZOLT/ZOLT.LOG"); }

  // Sleeps until `done` holds; false when it still does not after `limit_ms`.
  template <typename Done>
  static bool wait_until(Done done, int limit_ms = 10000) {
    for (int waited = 0; waited < limit_ms; waited += 20) {
      if (done()) return true;
      poll(nullptr, 0, 20);
    }
    return done();
  }

  static Lines lines_of(const std::string& text) { return testing::crlf_lines(text); }

  // Every file of the board with its bytes, except the log, which every
  // run of the program adds to.
  Tree board_files() const {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (!e.is_regular_file()) continue;
      const std::string relative = fs::relative(e.path(), root_).generic_string();
      if (relative != "ZOLT/ZOLT.LOG") tree[relative] = file(relative);
    }
    return tree;
  }

  // Whether the console showed `line` as a whole line.
  bool shows(const std::string& line) const {
    return ("\n" + sysop_output_).find("\n" + line + "\n") != std::string::npos;
  }

  fs::path root_;
  fs::path scratch_;
  std::string lord_list_;  // LORD's list as the sysop had it before the install
  std::string sysop_output_;
};

// ---------------------------------------------------------------------------
// Install

TEST_F(SysopCommandsTest, InstallTakesOverLordsListAndWritesTheLoops) {
  struct Case {
    const char* what;
    std::string keys;  // the keys after the LORD directory's answer
    bool multi;        // a multiple copy: LORD's list keeps its entries
  };
  const std::vector<Case> cases = {
      {"DOS path, N", "C:\\LORD\rN", false},
      {"DOS path with backslash in lower case, Enter for the default", "c:\\lord\\\r\r", false},
      {"system path, N", root_.string() + "/LORD\rN", false},
      {"system path with a trailing slash, n", root_.string() + "/LORD/\rn", false},
      {"DOS path, Y", "C:\\LORD\rY", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_board();
    ASSERT_EQ(install(c.keys), 0) << sysop_output_;
    if (c.multi) {
      EXPECT_EQ(file("LORD/3RDPARTY.DAT"), lord_list_ + crlf(kHubEntry));
      EXPECT_FALSE(exists("ZOLT/3RDPARTY.ZLT"));
      EXPECT_FALSE(shows(kMoveLine)) << sysop_output_;
    } else {
      EXPECT_EQ(file("ZOLT/3RDPARTY.ZLT"), lord_list_);
      EXPECT_EQ(file("LORD/3RDPARTY.DAT"), crlf(kHubEntry));
      EXPECT_TRUE(shows(kMoveLine)) << sysop_output_;
    }
    EXPECT_FALSE(exists("LORD/3RDPARTY.TMP"));
    EXPECT_EQ(file("ZOLT/ZOLT.BAT"), crlf(kBatchLoop));
    ASSERT_TRUE(exists("ZOLT/zolt.sh"));
    EXPECT_NE(fs::status(root_ / "ZOLT" / "zolt.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(shows(c.multi ? "Y" : "N")) << sysop_output_;
    EXPECT_TRUE(shows("Creating ZOLT.BAT file!")) << sysop_output_;
    EXPECT_TRUE(shows("Exiting properly...")) << sysop_output_;
    // The run keeps its log in the hub's directory, not in LORD's.
    EXPECT_NE(log().find(" exited ZOLT and returned to LORD.\r\n"), std::string::npos) << log();
    EXPECT_FALSE(exists("LORD/ZOLT.LOG"));
  }
}

// The loop changes to the program's directory, where LORD's entry finds
// ZOLT.BAT, whichever directory the install was started from.
TEST_F(SysopCommandsTest, InstallFromAnotherDirectoryWritesTheSameLoop) {
  fresh_board();
  ASSERT_EQ(run_sysop({"INSTALL"}, "C:\\LORD\rN", "LORD"), 0) << sysop_output_;
  EXPECT_EQ(file("ZOLT/ZOLT.BAT"), crlf(kBatchLoop));
  EXPECT_EQ(file("LORD/3RDPARTY.DAT"), crlf(kHubEntry));
}

// A second install finds the hub in LORD's list: copying that list over
// the hub's again would leave the hub's list with nothing but its own entry.
TEST_F(SysopCommandsTest, ASecondInstallKeepsBothLists) {
  ASSERT_EQ(install("C:\\LORD\rN"), 0) << sysop_output_;
  ASSERT_EQ(install("C:\\LORD\rN"), 0) << sysop_output_;
  EXPECT_EQ(file("ZOLT/3RDPARTY.ZLT"), lord_list_);
  EXPECT_EQ(file("LORD/3RDPARTY.DAT"), crlf(kHubEntry));
  EXPECT_EQ(file("ZOLT/ZOLT.BAT"), crlf(kBatchLoop));
}

TEST_F(SysopCommandsTest, UpgradeCarriesTheOlderReleaseOver) {
  const std::string counts = usage_file({{"Dragon's Tavern", 12}, {"Gem Mine", 3}});
  write("ZOLT/LOGGER.DAT", counts);
  for (const char* older : {"ZOLT/LOG1.ZLT", "ZOLT/LOG2.ZLT", "ZOLT/ZOL-T.BAT", "ZOLT/ZOL-T.EXE"}) write(older, "x");
  const Lines others = {"sh IGM.SH Gem_Mine *", "`4Gem Mine"};
  const std::string older_title = "`1ZOL-T`2 the older hub.";
  write("LORD/3RDPARTY.DAT", crlf(Lines{"C:\\ZOLT\\ZOL-T.BAT * C:\\LORD\\", older_title} + others));

  ASSERT_EQ(run_sysop({"UPGRADE"}, "C:\\LORD\rN"), 0) << sysop_output_;
  EXPECT_EQ(file("LORD/3RDPARTY.DAT"), crlf(Lines{kHubEntry[0], older_title} + others));
  EXPECT_EQ(file("ZOLT/ZOLT.DAT"), counts);
  for (const char* gone :
       {"ZOLT/LOGGER.DAT", "ZOLT/LOG1.ZLT", "ZOLT/LOG2.ZLT", "ZOLT/ZOL-T.BAT", "ZOLT/ZOL-T.EXE", "LORD/3RDPARTY.TMP"})
    EXPECT_FALSE(exists(gone)) << gone;
  EXPECT_FALSE(exists("ZOLT/3RDPARTY.ZLT"));
  EXPECT_EQ(file("ZOLT/ZOLT.BAT"), crlf(kBatchLoop));
}

// ---------------------------------------------------------------------------
// Install, a player's visit through the installed loop, uninstall

TEST_F(SysopCommandsTest, InstallVisitAndUninstall) {
  ASSERT_EQ(install("C:\\LORD\rN"), 0) << sysop_output_;
  ASSERT_EQ(file("LORD/3RDPARTY.DAT"), crlf(kHubEntry));

  // After the install the sysop adds one more IGM to LORD's list, as its
  // own installer would; the player's run moves it into the hub's list.
  const Lines added = {"sh IGM.SH Extra_Place *", "`5Extra Place"};
  write("LORD/3RDPARTY.DAT", crlf(kHubEntry + added));

  // LORD starts the hub's entry from its own directory; the loop runs the
  // hub, the IGM the player picks, and the hub again.
  const int port = testing::free_tcp_port();
  ASSERT_GT(port, 0);
  std::map<std::string, std::string> env = environment();
  env["ZOLT_COM1"] = "tcp:127.0.0.1:" + std::to_string(port);
  env["PATH"] = "/usr/bin:/bin";
  DoorProcess loop;
  loop.set_working_dir((root_ / "LORD").string());
  loop.set_own_process_group(true);
  ASSERT_TRUE(loop.start((root_ / "ZOLT" / "zolt.sh").string(), {"1"}, env, (scratch_ / "loop.txt").string()));

  Caller caller;
  ASSERT_TRUE(caller.dial(port));
  ASSERT_TRUE(caller.wait_for("Where would you like to go")) << caller.screen_text();
  const std::string menu = caller.screen_text();
  EXPECT_NE(menu.find("<1> Dragon's Tavern"), std::string::npos) << menu;
  EXPECT_NE(menu.find("<9> Blacksmith"), std::string::npos) << menu;
  EXPECT_NE(menu.find("<M> More Places"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("pathways to many other exciting places"), std::string::npos) << menu;  // not itself
  EXPECT_EQ(file("LORD/3RDPARTY.DAT"), crlf(kHubEntry));
  EXPECT_EQ(file("ZOLT/3RDPARTY.ZLT"), lord_list_ + crlf(added));
  EXPECT_FALSE(exists("LORD/3RDPARTY.TMP"));

  caller.send("1");
  // The hub hands over to the IGM and, when that ends, takes the line again.
  EXPECT_TRUE(caller.wait_for("Getting information to fire up")) << caller.screen_text();
  ASSERT_TRUE(wait_until([&] { return loop.output().find("This is the sample IGM") != std::string::npos; }))
      << loop.output();
  caller.hang_up();
  ASSERT_TRUE(caller.dial(port));
  ASSERT_TRUE(caller.wait_for("Where would you like to go")) << caller.screen_text();
  caller.send("Q");
  EXPECT_EQ(loop.wait_exit(kExitLimitMs), 0) << loop.output();
  EXPECT_NE(loop.output().find("This is the sample IGM 'Dragon_s_Tavern', started for node 1."), std::string::npos)
      << loop.output();
  for (const char* event : {"Barak entered ZOLT.\r\n", "Barak left ZOLT and entered Dragon's Tavern.\r\n",
                            "Barak returned to ZOLT.\r\n", "Barak exited ZOLT and returned to LORD.\r\n"})
    EXPECT_NE(log().find(event), std::string::npos) << event << "\n" << log();
  EXPECT_FALSE(exists("LORD/ZT1.BAT"));
  EXPECT_FALSE(exists("LORD/ZT1.SEM"));
  EXPECT_EQ(file("LORD/3RDPARTY.DAT"), crlf(kHubEntry));
  const std::string hub_list = file("ZOLT/3RDPARTY.ZLT");
  EXPECT_EQ(hub_list, lord_list_ + crlf(added));

  ASSERT_EQ(run_sysop({"UNINSTALL"}, "C:\\ZOLT\rC:\\LORD\r"), 0) << sysop_output_;
  EXPECT_EQ(file("LORD/3RDPARTY.DAT"), hub_list);
  EXPECT_EQ(file("ZOLT/3RDPARTY.ZLT"), hub_list);
  EXPECT_FALSE(exists("ZOLT/ZOLT.BAT"));
  EXPECT_FALSE(exists("ZOLT/zolt.sh"));
  EXPECT_TRUE(shows(kReturnLine)) << sysop_output_;
}

TEST_F(SysopCommandsTest, UninstallAcceptsEitherFormOfTheDirectories) {
  struct Case {
    const char* what;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"DOS paths", "C:\\ZOLT\rC:\\LORD\r"},
      {"DOS paths in lower case with backslashes", "c:\\zolt\\\rc:\\lord\\\r"},
      {"system paths", root_.string() + "/ZOLT\r" + root_.string() + "/LORD\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_board();
    ASSERT_EQ(install("C:\\LORD\rN"), 0) << sysop_output_;
    ASSERT_EQ(run_sysop({"UNINSTALL"}, c.keys), 0) << sysop_output_;
    EXPECT_EQ(file("LORD/3RDPARTY.DAT"), lord_list_);
    EXPECT_EQ(file("ZOLT/3RDPARTY.ZLT"), lord_list_);
    EXPECT_FALSE(exists("ZOLT/ZOLT.BAT"));
    EXPECT_FALSE(exists("ZOLT/zolt.sh"));
  }
}

// Without the hub's list there is nothing to give back: LORD's list and
// the loops stay, the console names the missing list and the exit code
// says nothing was there to work on.
TEST_F(SysopCommandsTest, UninstallWithoutTheHubsListChangesNothing) {
  ASSERT_EQ(install("C:\\LORD\rN"), 0) << sysop_output_;
  fs::remove(root_ / "ZOLT" / "3RDPARTY.ZLT");
  const Tree before = board_files();
  ASSERT_EQ(run_sysop({"UNINSTALL"}, "C:\\ZOLT\rC:\\LORD\r"), 5) << sysop_output_;
  EXPECT_EQ(board_files(), before);
  EXPECT_TRUE(shows("C:\\ZOLT\\3RDPARTY.ZLT is not there: nothing was changed.")) << sysop_output_;
}

// ---------------------------------------------------------------------------
// The usage editor

TEST_F(SysopCommandsTest, EditorChangesTheUsageFileByKeys) {
  const std::vector<Usage> three = {{"Dragon's Tavern", 5}, {"Gem Mine", 12}, {"Arena", 7}};
  struct Case {
    const char* what;
    std::string keys;
    std::vector<Usage> after;
    std::string last_screen;  // the editor's first row when it ended
    int code = 0;             // the exit code: 3 when the input ended before Esc
  };
  const std::vector<Case> cases = {
      {"count, rename, wrap, delete, add",
       kRight + "U42\r" + kRight + "NTroll Bridge\r" + kRight + "*" + "A" + kEsc,
       {{"Gem Mine", 42}, {"Troll Bridge", 7}, {"New IGM", 1}},
       "Record 3 of 3"},
      {"left before the first is the last; lower-case keys",
       kLeft + "u65000\r" + kLeft + "nMill\r" + kEsc,
       {{"Dragon's Tavern", 5}, {"Mill", 12}, {"Arena", 65000}},
       "Record 2 of 3"},
      {"a count above the bound is asked again",
       "U70000\r9\r" + kEsc,
       {{"Dragon's Tavern", 9}, {"Gem Mine", 12}, {"Arena", 7}},
       "Record 1 of 3"},
      {"other extended keys, Enter and stray keys do nothing", std::string("\0\x48\0\x50\rxZ", 7) + kEsc, three,
       "Record 1 of 3"},
      {"the input ends before Esc: what was done stays",
       kRight + "*" + "NCave\r",
       {{"Cave", 5}, {"Arena", 7}},
       "Record 1 of 2",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("ZOLT/ZOLT.DAT", usage_file(three));
    ASSERT_EQ(run_sysop({"EDIT"}, c.keys), c.code) << sysop_output_;
    EXPECT_EQ(file("ZOLT/ZOLT.DAT"), usage_file(c.after));
    EXPECT_TRUE(shows("  ZOLT 4.0 DAT Editor  " + c.last_screen)) << sysop_output_;
  }
}

TEST_F(SysopCommandsTest, EditorDeletingTheOnlyRecordDeletesTheFile) {
  write("ZOLT/ZOLT.DAT", usage_file({{"Arena", 7}}));
  ASSERT_EQ(run_sysop({"EDIT"}, "*"), 0) << sysop_output_;
  EXPECT_FALSE(exists("ZOLT/ZOLT.DAT"));
}

// ---------------------------------------------------------------------------
// Answers that end early

// The sysop's answers stop (the input ends, or an answer is left blank)
// before the command has what it needs: the command ends at once and the
// board is as it was. Only the log grows. The exit code is never 0: 3 for
// a command not carried out, 4 for an answer refused.
TEST_F(SysopCommandsTest, AnswersThatEndEarlyChangeNothing) {
  struct Case {
    const char* what;
    std::string command;
    std::string keys;
    bool installed;   // the command runs on an installed board
    bool input_ends;  // the command ends because no key can come
    int code;
  };
  const std::vector<Case> cases = {
      {"install, no answer at all", "INSTALL", "", false, true, 3},
      {"install, the directory without Enter", "INSTALL", "C:\\LORD", false, true, 3},
      {"install, the directory but not the multiple-copy answer", "INSTALL", "C:\\LORD\r", false, true, 3},
      {"install, a blank directory", "INSTALL", "\r", false, false, 3},
      {"install, a directory on no drive", "INSTALL", "D:\\LORD\rN", false, false, 4},
      {"upgrade, the directory but not the multiple-copy answer", "UPGRADE", "C:\\LORD\r", false, true, 3},
      {"uninstall, no answer at all", "UNINSTALL", "", true, true, 3},
      {"uninstall, the hub's directory only", "UNINSTALL", "C:\\ZOLT\r", true, true, 3},
      {"uninstall, LORD's directory without Enter", "UNINSTALL", "C:\\ZOLT\rC:\\LORD", true, true, 3},
      {"uninstall, a blank hub directory", "UNINSTALL", "\rC:\\LORD\r", true, false, 3},
      {"uninstall, a blank LORD directory", "UNINSTALL", "C:\\ZOLT\r\r", true, false, 3},
      {"edit, no key at all", "EDIT", "", true, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_board();
    write("ZOLT/ZOLT.DAT", usage_file({{"Arena", 7}, {"Gem Mine", 3}}));
    if (c.installed) {
      ASSERT_EQ(install("C:\\LORD\rN"), 0) << sysop_output_;
    }
    const Tree before = board_files();
    ASSERT_EQ(run_sysop({c.command}, c.keys), c.code) << sysop_output_;
    EXPECT_EQ(board_files(), before);
    EXPECT_EQ(shows("The keyboard input has ended; no key can come."), c.input_ends) << sysop_output_;
    // A blank answer ends the command the ordinary way; the end of the
    // input ends the program where it waits.
    EXPECT_EQ(shows("Exiting properly..."), !c.input_ends) << sysop_output_;
  }
}

}  // namespace
}  // namespace zolt
