/*
 * Opens the door from a drop file and follows the run through its port, screen, log and ending.
 * Most tests go through open_player, which prepares the files and switches for node 1 before
 * open_door reads them. A run is ended by run_exit_chain, or by a stop from inside the door, which
 * run_to_end turns into an exit code. Door state and host link are shared, so a second opening in
 * one test needs both set up again. Several tests then count the drop file's 14 lines to see that
 * it is whole.
 */
#include "hostlink/door_opening.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "door/call_guards.h"
#include "door/control_output.h"
#include "door/door_state.h"
#include "door/port_opening.h"
#include "door/prompts.h"
#include "hostlink/host_door_fixture.h"
#include "platform/stop_signals.h"
#include "serial/port_ops.h"
#include "serial/serial_layer.h"
#include "support/case_name.h"
#include "support/memory_connection.h"

namespace zolt {
namespace {

class DoorOpeningTest : public testing::HostDoorTest {
 protected:
  // Opens the door for a player on node 1 with the given drop-file lines.
  void open_player(std::vector<std::string> lines, std::vector<std::string> extra_args = {}) {
    // The drop file has to be in place before open_door, which reads it from the /P directory.
    write_drop_file(1, lines);
    std::vector<std::string> a = {"/N1", "/PC:\\LORD"};
    // Extra switches go last, so one that repeats a fixed switch wins over it.
    a.insert(a.end(), extra_args.begin(), extra_args.end());
    args(a);
    // Set before the opening, because mistakes in the switches and a port that fails are logged
    // while open_door is still running.
    set_log_file("ZOLT.LOG");
    open_door(drive.system);
  }

  std::string log() { return drive.read("ZOLT.LOG"); }
};

TEST_F(DoorOpeningTest, ACallerOnCom1GetsTheBanner) {
  open_player(caller_on_com1());
  EXPECT_TRUE(is_active());
  EXPECT_FALSE(is_local());
  EXPECT_TRUE(port_is_open());
  std::string sent = received();
  // One corner, 33 line characters and one corner make 35, the width each banner line is held to
  // below. The bytes are box characters of code page 437.
  std::string top = "\xDA" + std::string(33, '\xC4') + "\xBF";
  std::string bottom = "\xC0" + std::string(33, '\xC4') + "\xD9";
  EXPECT_NE(sent.find(top), std::string::npos);
  EXPECT_NE(sent.find(bottom), std::string::npos);
  EXPECT_EQ(banner_lines().size(), 6u);  // no multitasker on this host
  for (const std::string& line : banner_lines()) {
    EXPECT_EQ(line.size(), 35u);
    EXPECT_NE(sent.find(line), std::string::npos);
  }
  // The same box on the sysop's screen, centred.
  bool found = false;
  // The search takes in rows 1 to 24 and leaves out row 25, the status line, so the test does not
  // depend on where the box is placed.
  for (int row = 1; row <= 24; ++row) found = found || row_text(row).find(top) != std::string::npos;
  EXPECT_TRUE(found);
}

// The line's rate replaces the drop file's port rate: a serial line's own,
// or for a socket the rate of a UART at its clock, 115200.
TEST_F(DoorOpeningTest, PortRateComesFromTheLine) {
  open_player(caller_on_com1());
  EXPECT_EQ(door_state().locked_baud, 115200);
  // The first run is ended before the state is reset and the layers are set up again, so the
  // second opening takes nothing from the 115200 above.
  run_exit_chain();

  reset_door_state();
  init_door_layer(drive.system);
  init_host_link();
  // The line gets its rate before the opening, since that is when the door takes it over.
  caller.set_line(LineSettings{19200, 'N', 8, 1});
  open_player(caller_on_com1());
  EXPECT_EQ(door_state().locked_baud, 19200);
  EXPECT_EQ(lines_of("LORD/INFO.1").size(), 14u);
}

TEST_F(DoorOpeningTest, NodeZeroRunsLocallyWhateverLineNineSays) {
  // Written here and not through open_player, which is fixed to node 1. The lines still name a
  // caller on a port, so node 0 alone makes the run local.
  write_drop_file(0, caller_on_com1());
  args({"/N0", "/PC:\\LORD"});
  open_door(drive.system);
  EXPECT_TRUE(is_local());
  EXPECT_FALSE(port_is_open());
  EXPECT_EQ(door_state().graphics_mode, 1);
  EXPECT_EQ(received(), "");
  run_exit_chain();
  // The drop file's extension follows the node number, here INFO.0, and a local run leaves it
  // complete too.
  EXPECT_EQ(lines_of("LORD/INFO.0").size(), 14u);
}

TEST_F(DoorOpeningTest, ComportZeroRunsLocally) {
  std::vector<std::string> lines = caller_on_com1();
  // Index 8 is line nine, the port number. The node is still 1, so this line alone makes the run
  // local.
  lines[8] = "0";
  open_player(lines);
  EXPECT_TRUE(is_local());
  EXPECT_FALSE(port_is_open());
}

TEST_F(DoorOpeningTest, TimeLeftIsCutToTheMaximum) {
  std::vector<std::string> lines = caller_on_com1();
  // Line five holds the minutes left: 200 is cut to the 120 of /W120, which makes 7200 seconds.
  lines[4] = "200";
  open_player(lines, {"/W120"});
  EXPECT_EQ(door_state().time_left, 120);
  EXPECT_EQ(seconds_left(), 120 * 60);
}

// A mistake in the switches does not stop the door: the sysop reads it in
// the log, and the caller gets the banner and nothing of it.
TEST_F(DoorOpeningTest, ASwitchMistakeIsLoggedAndTheDoorOpens) {
  open_player(caller_on_com1(), {"/KABC", "/GC:\\CFG\\NOPE.CFG"});
  EXPECT_TRUE(is_active());
  const std::string text = log();
  // The leading blank and the closing line end tie the message to the end of a log line, whatever
  // stands before it.
  const size_t number = text.find(" Invalid parameter! ABC Code = 1\r\n");
  const size_t file = text.find(" Configuration file, C:\\CFG\\NOPE.CFG, is missing!\r\n");
  EXPECT_NE(number, std::string::npos) << text;
  EXPECT_NE(file, std::string::npos) << text;
  // npos is the largest size_t, so a missing second message would pass this comparison; the two
  // checks above catch that case.
  EXPECT_LT(number, file) << text;
  const std::string sent = received();
  EXPECT_EQ(sent.find("Invalid parameter"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("is missing"), std::string::npos) << sent;
}

TEST_F(DoorOpeningTest, PortThatCannotOpenIsAFatalStop) {
  // Replaced before the opening, because the door asks the factory for its connection during
  // open_door.
  connection_factory() = [](const std::string&, std::string& error) -> std::unique_ptr<Connection> {
    error = "no such line";
    return nullptr;
  };
  // The whole opening runs inside run_to_end, since the stop comes out of open_door. Even a fatal
  // stop gives exit code 0.
  EXPECT_EQ(run_to_end([this] { open_player(caller_on_com1()); }), 0);
  EXPECT_NE(log().find("Async Structure was NOT initialized properly!"), std::string::npos);
  // The drop file was read before the port, so it is written back.
  EXPECT_EQ(lines_of("LORD/INFO.1").size(), 14u);
}

// The action must not return normally: it has to reach a guard that ends the run. The wait is a
// lower bound in milliseconds on the test's own clock, and 0 for stops that happen at once.
struct GuardCase {
  const char* name;
  std::function<void(testing::UtilDrive&, MemoryConnection&)> act;  // ends the run
  const char* message;
  int64_t min_wait_ms;
};

class GuardEndings : public DoorOpeningTest, public ::testing::WithParamInterface<GuardCase> {};

// Each guard ends the call through the fatal stop: its line in the log, its
// wait, exit code 0, and the drop file still written back with the time
// that was left.
TEST_P(GuardEndings, EndTheCallAndWriteTheDropFileBack) {
  const GuardCase& c = GetParam();
  std::vector<std::string> lines = caller_on_com1();
  lines[4] = "1";
  // Both limits start short: one minute for the call and 30 seconds for a key. A row that needs
  // one of them to run out first raises the other: time_limit sets the key time-out to 600, and
  // keyboard_timeout gives the call 10 minutes.
  open_player(lines, {"/K30"});
  received();
  // The opening may have waited too, so only the difference from here on counts for the guard.
  int64_t waited_before = drive.clock.waited_ms();
  const int code = run_to_end([&] { c.act(drive, caller); });
  // The signal rows leave a stop noted for the whole process, which would end the next test's run.
  // It is cleared before the checks because a failing ASSERT leaves the function early.
  forget_stop_signal();
  EXPECT_EQ(code, 0);
  EXPECT_NE(log().find(c.message), std::string::npos) << log();
  EXPECT_GE(drive.clock.waited_ms() - waited_before, c.min_wait_ms);
  std::vector<std::string> back = lines_of("LORD/INFO.1");
  // ASSERT and not EXPECT, since a shorter list would make the index 5 below read past its end.
  ASSERT_EQ(back.size(), 14u);
  EXPECT_EQ(back[5], "Bob");
  EXPECT_FALSE(is_active());
  EXPECT_FALSE(port_is_open());
}

INSTANTIATE_TEST_SUITE_P(Guards, GuardEndings,
                         ::testing::Values(GuardCase{"time_limit",
                                                     [](testing::UtilDrive&, MemoryConnection&) {
                                                       // Waiting for a key uses up the one minute.
                                                       door_state().key_timeout = 600;
                                                       get_key();
                                                     },
                                                     "(*** Time limit exceeded ***)", 3000},
                                           GuardCase{"f8_with_30_seconds_left",
                                                     [](testing::UtilDrive& drive, MemoryConnection&) {
                                                       set_time_left_seconds(30);
                                                       // 66 is the scan code of F8. The key is queued first
                                                       // and get_key acts on it; the call then ends with
                                                       // the time limit's message, not one for the key.
                                                       drive.keyboard.type_extended(66);
                                                       get_key();
                                                     },
                                                     "(*** Time limit exceeded ***)", 3000},
                                           GuardCase{"keyboard_timeout",
                                                     [](testing::UtilDrive&, MemoryConnection&) {
                                                       set_time_left_minutes(10);
                                                       get_key();
                                                     },
                                                     "Keyboard Timeout!", 1000},
                                           GuardCase{"carrier_lost_while_writing",
                                                     [](testing::UtilDrive&, MemoryConnection& caller) {
                                                       caller.hang_up();
                                                       // No key wait is involved: writing by itself has to
                                                       // notice the lost carrier.
                                                       door_write("after the hang-up");
                                                     },
                                                     "Carrier Dropped, returning to BBS.", 5000},
                                           GuardCase{"sysop_f10",
                                                     [](testing::UtilDrive& drive, MemoryConnection&) {
                                                       // 68 is the scan code of F10, which ends the run
                                                       // inside get_key and is not handed back as a key.
                                                       drive.keyboard.type_extended(68);
                                                       get_key();
                                                     },
                                                     "**** Kicked off by Sysop ****!", 1000},
                                           // The system stops the door (systemctl stop) or the sysop presses
                                           // Ctrl-C: the door's own stop, at once.
                                           GuardCase{"sigterm_while_waiting_for_a_key",
                                                     [](testing::UtilDrive&, MemoryConnection&) {
                                                       install_stop_signals();
                                                       // The handlers must be in place by now, as the
                                                       // default action of SIGTERM would end the test
                                                       // program. raise returns after the handler has run,
                                                       // so get_key finds the stop already noted.
                                                       raise(SIGTERM);
                                                       get_key();
                                                     },
                                                     "Stopped by SIGTERM, returning to BBS.", 0},
                                           GuardCase{"sigint_while_writing",
                                                     [](testing::UtilDrive&, MemoryConnection&) {
                                                       install_stop_signals();
                                                       raise(SIGINT);
                                                       // Output looks for a stop as well, so a door that is
                                                       // busy writing ends without reaching a key wait.
                                                       door_write("after the stop");
                                                     },
                                                     "Stopped by SIGINT, returning to BBS.", 0}),
                         testing::CaseName());

TEST_F(DoorOpeningTest, ExitChainRestoresTheSysopScreen) {
  // The mark goes on the screen before the layers are set up again and the door opens, so it is
  // part of what the exit chain has to bring back.
  drive.screen.put(5, 7, Cell{'Q', 0x07});
  reset_door_state();
  init_door_layer(drive.system);
  init_host_link();
  open_player(caller_on_com1());
  run_exit_chain();
  EXPECT_EQ(drive.screen.at(5, 7).ch, 'Q');
  EXPECT_EQ(lines_of("LORD/INFO.1").size(), 14u);
}

}  // namespace
}  // namespace zolt
