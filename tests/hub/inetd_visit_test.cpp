// The example service units of examples/, run as their service managers
// run them: a test acceptor takes the caller's connection and starts the
// unit's command with the accepted socket as standard input and output
// (xinetd: as standard error too), with the unit's environment. The caller
// makes a whole visit on that one connection: the hub, a launch whose IGM
// runs on the same connection, the hub again, Q.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sample_lord.h"
#include "support/board_files.h"
#include "support/case_name.h"
#include "support/door_process.h"
#include "support/inetd_child.h"
#include "support/installed_board.h"
#include "support/visit_caller.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;
using testing::count_of;

constexpr int kExitLimitMs = 20000;
// Where the examples expect the installed hub.
constexpr const char* kExampleLoop = "/srv/bbs/ZOLT/zolt.sh";

// What a unit runs: the program, its arguments and its environment.
struct ServiceCommand {
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

void take_assignments(const std::string& text, std::map<std::string, std::string>& env) {
  for (const std::string& w : words(text)) {
    const size_t eq = w.find('=');
    if (eq != std::string::npos) env[w.substr(0, eq)] = w.substr(eq + 1);
  }
}

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  const size_t last = s.find_last_not_of(" \t");
  return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

// A systemd service: ExecStart= and Environment= lines.
ServiceCommand systemd_command(const std::string& unit) {
  ServiceCommand c;
  std::istringstream in(unit);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ExecStart=", 0) == 0) {
      std::vector<std::string> w = words(line.substr(10));
      if (w.empty()) continue;
      c.program = w.front();
      c.args.assign(w.begin() + 1, w.end());
    } else if (line.rfind("Environment=", 0) == 0) {
      take_assignments(line.substr(12), c.env);
    }
  }
  // What systemd gives every service.
  if (!c.env.count("PATH")) c.env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  return c;
}

// An xinetd service: the server, server_args and env attributes.
ServiceCommand xinetd_command(const std::string& service) {
  ServiceCommand c;
  std::istringstream in(service);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.find('#') != std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    if (key == "server") c.program = value;
    if (key == "server_args") c.args = words(value);
    if (key == "env") take_assignments(value, c.env);
  }
  return c;
}

struct UnitCase {
  const char* name;
  const char* file;  // under examples/
  ServiceCommand (*read)(const std::string&);
  bool error_is_the_line;  // standard error is the caller's socket too
  // Settings of the example's files that make the manager hand each
  // accepted connection over as standard I/O, as the test acceptor does:
  // file under examples/, then the line it must hold.
  std::vector<std::pair<std::string, std::string>> handing_over;
};

const UnitCase kUnits[] = {
    {"systemd_socket_unit",
     "systemd/zolt@.service",
     systemd_command,
     false,
     {{"systemd/zolt.socket", "Accept=yes"},
      {"systemd/zolt.socket", "ListenStream=2323"},
      {"systemd/zolt@.service", "StandardInput=socket"},
      {"systemd/zolt@.service", "StandardOutput=socket"}}},
    {"xinetd_service",
     "xinetd/zolt",
     xinetd_command,
     true,
     {{"xinetd/zolt", "    socket_type = stream"}, {"xinetd/zolt", "    wait        = no"}}},
};

class InetdVisitTest : public ::testing::TestWithParam<UnitCase> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zolt-inetd-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(root_);
    ASSERT_EQ(testing::install_sample_board(root_, kExitLimitMs), "");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Reads until `text` has come `times` times in all; false after `limit_ms`.
  bool wait_for_count(const std::string& text, size_t times, int limit_ms = 10000) {
    for (int waited = 0; waited < limit_ms; waited += 50) {
      if (count_of(caller_.data(), text) >= times) return true;
      caller_.wait_for("\x01 not on any screen", 50);
    }
    return count_of(caller_.data(), text) >= times;
  }

  fs::path root_;
  testing::VisitCaller caller_{true, false};
};

TEST_P(InetdVisitTest, AWholeVisitWithALaunchOnOneConnection) {
  const UnitCase& unit = GetParam();
  for (const auto& [file, line] : unit.handing_over) {
    const std::string text = testing::read_file(fs::path(ZOLT_EXAMPLES) / file);
    EXPECT_NE(("\n" + text).find("\n" + line + "\n"), std::string::npos) << file << ": " << line;
  }
  ServiceCommand command = unit.read(testing::read_file(fs::path(ZOLT_EXAMPLES) / unit.file));
  ASSERT_EQ(command.program, kExampleLoop);
  ASSERT_EQ(command.args, std::vector<std::string>{"1"});
  ASSERT_EQ(command.env["ZOLT_COM1"], "stdio,telnet");
  command.program = (root_ / "ZOLT" / "zolt.sh").string();

  // The acceptor: one connection, handed on as the service's standard I/O.
  int port = 0;
  const int listener = testing::listen_loopback(port);
  ASSERT_GE(listener, 0);
  caller_.line().adopt(testing::dial_loopback(port, 5000));
  const int accepted = testing::accept_within(listener, 5000);
  close(listener);
  ASSERT_GE(accepted, 0);
  testing::InetdChild service;
  const std::string error_path = unit.error_is_the_line ? "" : (root_ / "journal.txt").string();
  ASSERT_TRUE(service.start(command.program, command.args, command.env, accepted, error_path, "/"));
  close(accepted);

  const std::string menu = "Where would you like to go, Barak?";
  ASSERT_TRUE(caller_.wait_for(menu)) << caller_.screen().text();
  EXPECT_TRUE(caller_.telnet().saw(testing::TelnetDecoder::kWill, 1));  // the door speaks telnet: WILL ECHO
  caller_.send("1");
  ASSERT_TRUE(caller_.wait_for("This is the sample IGM 'Dragon_s_Tavern', started for node 1."))
      << caller_.screen().text();
  EXPECT_TRUE(service.running());  // the IGM waits for the caller's Enter
  caller_.send("\r");
  // The hub again: its main menu's prompt a second time in the bytes.
  ASSERT_TRUE(wait_for_count("Where would you like to go", 2)) << caller_.screen().text();
  EXPECT_NE(caller_.screen().text().find(menu), std::string::npos) << caller_.screen().text();
  caller_.send("Q");
  EXPECT_EQ(service.wait_exit(kExitLimitMs), 0);
  caller_.wait_for("\x01 not on any screen", 500);
  EXPECT_TRUE(caller_.line().ended());  // the connection ends with the visit

  const std::string log = testing::read_file(root_ / "ZOLT" / "ZOLT.LOG");
  for (const char* event : {"Barak entered ZOLT.\r\n", "Barak left ZOLT and entered Dragon's Tavern.\r\n",
                            "Barak returned to ZOLT.\r\n", "Barak exited ZOLT and returned to LORD.\r\n"})
    EXPECT_EQ(count_of(log, event), 1u) << event << "\n" << log;
  // Nothing meant for the sysop reached the caller.
  EXPECT_EQ(caller_.data().find("Exiting properly"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "LORD" / "ZT1.BAT"));
}

INSTANTIATE_TEST_SUITE_P(Units, InetdVisitTest, ::testing::ValuesIn(kUnits), testing::CaseName());

}  // namespace
}  // namespace zolt
