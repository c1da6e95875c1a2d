/*
 * Tests that the exit chain runs its handlers newest first and still reaches the older ones when a
 * handler ends the program, fails with a run-time error or pushes another handler. Each case
 * pushes three handlers that note their names in a shared list, runs the chain with a callback
 * that collects exit codes, and compares both lists. A second run must add nothing.
 */
#include "util/exit_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/util_drive.h"
#include "util/program_end.h"
#include "util/runtime_error.h"

namespace zolt {
namespace {

using testing::UtilDrive;

// What one of the three handlers does after it noted that it ran.
enum class Ending { None, EndProgram, RuntimeError, PushesAnother, PushesAnotherAndEnds };

// A handler that returns normally reports no code, so `codes` can be shorter than `ran`.
struct ChainCase {
  const char* name;
  Ending first, second, third;  // third is pushed last and runs first
  std::vector<std::string> ran;
  std::vector<int> codes;  // reported by the chain, in order
};

class ExitChainTest : public ::testing::TestWithParam<ChainCase> {
 protected:
  // A handler named `name` that notes its run in `ran`, then ends as `how`
  // says; the handler it pushes is named `name` + "+".
  ExitHandler handler(const std::string& name, Ending how, int code) {
    // The name, ending and code are captured by value because the handler runs long after this
    // function has returned; `this` gives it the fixture's list.
    return [this, name, how, code] {
      ran.push_back(name);
      switch (how) {
        case Ending::None:
          return;
        case Ending::EndProgram:
          // Control does not come back from here or from the run-time error below, so neither case
          // needs a break.
          end_program(code);
        case Ending::RuntimeError:
          runtime_error_exit(5, "replace", name, "Permission denied");
        case Ending::PushesAnother:
          push_exit_handler(name + "+", [this, name] { ran.push_back(name + "+"); });
          return;
        case Ending::PushesAnotherAndEnds:
          push_exit_handler(name + "+", [this, name] { ran.push_back(name + "+"); });
          end_program(code);
      }
    };
  }

  UtilDrive drive;  // the run-time error's line goes to its console
  std::vector<std::string> ran;
};

TEST_P(ExitChainTest, RunsEachHandlerOnceNewestFirst) {
  const ChainCase& c = GetParam();
  // Differs from the handlers' own codes 1, 2 and 3, so a 7 in the list can only come from the
  // run-time error.
  set_runtime_error_exit_code(7);
  push_exit_handler("first", handler("first", c.first, 1));
  push_exit_handler("second", handler("second", c.second, 2));
  push_exit_handler("third", handler("third", c.third, 3));
  EXPECT_EQ(exit_handler_names(), (std::vector<std::string>{"third", "second", "first"}));
  std::vector<int> codes;
  run_exit_chain([&codes](int code) { codes.push_back(code); });
  EXPECT_EQ(ran, c.ran);
  EXPECT_EQ(codes, c.codes);
  // Handlers leave the chain as they are run, even those that end the program.
  EXPECT_TRUE(exit_handler_names().empty());
  // A second run finds nothing left to run.
  run_exit_chain([&codes](int code) { codes.push_back(code); });
  EXPECT_EQ(ran, c.ran);
  EXPECT_EQ(codes, c.codes);
}

// The order expected when no handler pushes another.
const std::vector<std::string> kAll = {"third", "second", "first"};

// When every handler ends, the codes follow the running order: 3 from the third, 7 from the
// second's run-time error, 1 from the first. A handler pushed during the run becomes the newest,
// so "second+" runs before the waiting "first", and "third+" still runs although "third" ended
// with code 3 just after pushing it.
INSTANTIATE_TEST_SUITE_P(
    Endings, ExitChainTest,
    ::testing::Values(
        ChainCase{"none_ends", Ending::None, Ending::None, Ending::None, kAll, {}},
        ChainCase{"newest_ends", Ending::None, Ending::None, Ending::EndProgram, kAll, {3}},
        ChainCase{"middle_has_a_runtime_error", Ending::None, Ending::RuntimeError, Ending::None, kAll, {7}},
        ChainCase{"oldest_ends", Ending::EndProgram, Ending::None, Ending::None, kAll, {1}},
        ChainCase{"every_one_ends", Ending::EndProgram, Ending::RuntimeError, Ending::EndProgram, kAll, {3, 7, 1}},
        ChainCase{"a_pushed_handler_runs_next",
                  Ending::None,
                  Ending::PushesAnother,
                  Ending::None,
                  {"third", "second", "second+", "first"},
                  {}},
        ChainCase{"a_handler_pushed_before_an_end_still_runs",
                  Ending::None,
                  Ending::None,
                  Ending::PushesAnotherAndEnds,
                  {"third", "third+", "second", "first"},
                  {3}}),
    testing::CaseName());

TEST(ExitChain, ResetDropsEveryHandler) {
  bool ran = false;
  push_exit_handler("dropped", [&ran] { ran = true; });
  // Reset discards the handlers without calling them, so the run that follows has nothing to do.
  reset_exit_chain();
  EXPECT_TRUE(exit_handler_names().empty());
  run_exit_chain();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zolt
