/*
 * Checks how the console front end is chosen from ZOLT_CONSOLE and TERM. A table of cases covers
 * the yes-or-no decision on its own, then two tests build a console and look at the kind, front
 * end and keyboard that come back. Both variables come from a fake environment, so the real
 * terminal's settings play no part in them.
 */
#include "platform/console/console_select.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/console/null_console.h"
#include "support/case_name.h"
#include "support/fake_environment.h"

namespace zolt {
namespace {

struct WantCase {
  const char* name;
  // nullopt leaves the variable unset, which is a different case from an empty string:
  // DefaultWithoutTerm and DefaultEmptyTerm cover both for TERM.
  std::optional<std::string> zolt_console;
  std::optional<std::string> term;
  bool wants_tty;
};

class ConsoleWantsTty : public ::testing::TestWithParam<WantCase> {};

TEST_P(ConsoleWantsTty, FromTheEnvironment) {
  FakeEnvironment env;
  if (GetParam().zolt_console) env.vars["ZOLT_CONSOLE"] = *GetParam().zolt_console;
  if (GetParam().term) env.vars["TERM"] = *GetParam().term;
  EXPECT_EQ(console_wants_tty(env), GetParam().wants_tty);
}

// "none" wins over a usable TERM, but "tty" cannot rescue a dumb one. An unknown value such as
// "curses" counts as unset, so xterm still gives true.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleWantsTty,
                         ::testing::Values(WantCase{"DefaultWithTerm", std::nullopt, "xterm", true},
                                           WantCase{"DefaultWithoutTerm", std::nullopt, std::nullopt, false},
                                           WantCase{"DefaultDumb", std::nullopt, "dumb", false},
                                           WantCase{"DefaultEmptyTerm", std::nullopt, "", false},
                                           WantCase{"NoneWins", "none", "xterm", false},
                                           WantCase{"TtyWithTerm", "tty", "xterm-256color", true},
                                           WantCase{"TtyNeedsATerm", "tty", "dumb", false},
                                           WantCase{"UnknownIsDefault", "curses", "xterm", true}),
                         testing::CaseName());

TEST(MakeConsole, NoneGivesTheNullFrontEndAsItsOwnKeyboard) {
  FakeEnvironment env;
  env.vars["ZOLT_CONSOLE"] = "none";
  env.vars["TERM"] = "xterm";
  SelectedConsole c = make_console(env, false);
  EXPECT_EQ(c.kind, ConsoleKind::none);
  ASSERT_NE(c.front, nullptr);
  auto* null = dynamic_cast<NullConsole*>(c.front.get());
  // Stops here if the front end is of another type; otherwise a null keyboard would equal the null
  // cast below and pass.
  ASSERT_NE(null, nullptr);
  EXPECT_EQ(c.keyboard, static_cast<Keyboard*>(null));
}

TEST(MakeConsole, TtyWithoutUsableTerminalFallsBackToNone) {
  FakeEnvironment env;
  env.vars["ZOLT_CONSOLE"] = "tty";
  env.vars["TERM"] = "dumb";
  // An explicit "tty" with a dumb TERM still yields a front end and a keyboard, so callers get no
  // null pointers from the fallback.
  SelectedConsole c = make_console(env, true);
  EXPECT_EQ(c.kind, ConsoleKind::none);
  ASSERT_NE(c.front, nullptr);
  EXPECT_NE(c.keyboard, nullptr);
}

}  // namespace
}  // namespace zolt
