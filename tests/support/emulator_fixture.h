// A fresh TextScreen attached to the freshly reset local ANSI emulator, its
// hooks cleared, for tests that drive the emulator directly. The emulator
// is process-wide: after the test it is left on no screen, since the
// test's own goes.
#pragma once

#include <gtest/gtest.h>

#include "door/ansi_emulator.h"
#include "platform/text_screen.h"

namespace zolt::testing {

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator_attach(screen);
    emulator_reset();
    emulator_hooks() = {};
  }
  void TearDown() override {
    emulator_hooks() = {};
    emulator_detach();
  }

  TextScreen screen;
};

}  // namespace zolt::testing
