// A whole program run on fakes: every process-wide record back to its
// start, a temporary drive as C: holding the program, and run_program.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/local_screen.h"
#include "hub/entry.h"
#include "hub/hub_state.h"
#include "support/temp_drive.h"

namespace zolt::testing {

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_layers();
    drive.make_dir("BBS/ZOLT");
    drive.system.process.executable = drive.system_path("BBS/ZOLT/zolt");
    // Tests that call the hub's steps directly draw on this drive's screen
    // (a run attaches it at start-up as well).
    attach_local_screen(drive.screen);
  }
  void TearDown() override { reset_all_layers(); }

  int run(std::vector<std::string> args, const std::function<void()>& after_start_up = {}) {
    drive.system.process.args = std::move(args);
    return run_program(drive.system, after_start_up);
  }

  // The last screen of the run, as the front end received it at the end.
  std::string final_screen() const {
    std::string s;
    for (const std::string& row : drive.front.final_rows) s += row + "\n";
    return s;
  }

  TempDrive drive;
};

}  // namespace zolt::testing
