// A door run as the hub's player runs open it: the door layer on fakes
// (support/door_fixture.h), the host link started, a LORD directory C:\LORD
// with an INFO.<node> made by the test, and the command line given.
#pragma once

#include <string>
#include <vector>

#include "hostlink/door_opening.h"
#include "hostlink/drop_file.h"
#include "hostlink/host_codes.h"
#include "hostlink/player_record.h"
#include "support/door_fixture.h"
#include "support/ending_code.h"

namespace zolt::testing {

class HostDoorTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    reset_hostlink_layer();
    init_host_link();
  }

  // An INFO.<node> of the given lines (CR LF after each).
  void write_drop_file(int node, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    drive.write("LORD/INFO." + std::to_string(node), text);
  }

  // The fourteen lines of a player on COM1.
  static std::vector<std::string> caller_on_com1() {
    return {"3",     "3", "RIP NO", "FAIRY NO", "60",     "BOB",    "bob",
            "smith", "1", "38400",  "57600",    "FOSSIL", "status", "CLEAN MODE ON"};
  }

  // The exit code when `f` ends the program, -1 when it returns; the exit
  // chain runs as at the end of a run either way.
  template <typename F>
  int run_to_end(F f) {
    const int code = ending_code(f);
    run_exit_chain();
    return code;
  }

  // The lines of a text file on the drive.
  std::vector<std::string> lines_of(std::string_view relative) {
    std::vector<std::string> out;
    std::string text = drive.read(relative);
    size_t start = 0;
    for (size_t crlf; (crlf = text.find("\r\n", start)) != std::string::npos; start = crlf + 2)
      out.push_back(text.substr(start, crlf - start));
    if (start < text.size()) out.push_back(text.substr(start) + "<no CR LF>");
    return out;
  }

  void args(std::vector<std::string> a) { drive.system.process.args = std::move(a); }
};

}  // namespace zolt::testing
