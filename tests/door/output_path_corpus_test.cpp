// The output path under the interpreter fuzz target's checks
// (support/interpret_run.h): the inputs kept under data/interpret_corpus, and
// seeded random lists of texts made of control codes, host colour codes,
// line breaks and plain text, with clock steps, status pages, graphics and
// local mode and screen operations between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/interpret_run.h"

namespace zolt {
namespace {

using testing::AlwaysKeys;
using testing::DoorTest;
using testing::InterpretRig;

std::filesystem::path corpus_dir() {
  return std::filesystem::path(__FILE__).parent_path() / "data" / "interpret_corpus";
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class InterpretRun : public DoorTest {
 protected:
  std::string run(const std::vector<uint8_t>& data) {
    drive.system.keyboard = &keys;
    open_door_to_caller();
    return testing::run_interpret_ops(data, InterpretRig{drive.screen, drive.clock, caller});
  }
  AlwaysKeys keys;
};

class InterpretCorpus : public InterpretRun, public ::testing::WithParamInterface<std::string> {};

TEST_P(InterpretCorpus, KeepsCursorInWindowAndStateInRange) {
  std::ifstream in(corpus_dir() / GetParam(), std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(run(data), "");
}

INSTANTIATE_TEST_SUITE_P(Files, InterpretCorpus, ::testing::ValuesIn(corpus_files()), testing::CaseName());

// Texts of characters that the parser and the hook care about, mostly.
std::vector<uint8_t> random_ops(unsigned seed, uint8_t flags, int texts) {
  static const std::string kAlphabet = std::string("\x10\x10\x10\x10", 4) + "CBFPpXY+WZ!#\"-Q0123456789ABCDEFaf `" +
                                       std::string("\r\n\x1b[\0", 5) + "Hello, world.";
  std::mt19937 rng(seed);
  auto pick = [&](unsigned n) { return rng() % n; };
  std::vector<uint8_t> data{flags};
  for (int i = 0; i < texts; ++i) {
    uint8_t op = static_cast<uint8_t>(pick(256));
    // Mostly texts, in both modes.
    if (pick(4) != 0) op = static_cast<uint8_t>((op & 0xF0) | pick(11));
    uint8_t n = static_cast<uint8_t>(pick(5) == 0 ? pick(256) : pick(24));
    data.push_back(op);
    data.push_back(n);
    if (op % 16 <= 10)
      for (int k = 0; k < n; ++k)
        data.push_back(static_cast<uint8_t>(
            pick(8) == 0 ? pick(256) : static_cast<uint8_t>(kAlphabet[pick(static_cast<unsigned>(kAlphabet.size()))])));
  }
  return data;
}

struct RandomCase {
  const char* name;
  unsigned seed;
  uint8_t flags;  // bit 0: host colour hook, bit 1: no status line
};

class InterpretRandom : public InterpretRun, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(InterpretRandom, KeepsCursorInWindowAndStateInRange) {
  EXPECT_EQ(run(random_ops(GetParam().seed, GetParam().flags, 3000)), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, InterpretRandom,
                         ::testing::Values(RandomCase{"seed_1_flags_0", 1, 0}, RandomCase{"seed_2_flags_1", 2, 1},
                                           RandomCase{"seed_3_flags_2", 3, 2}, RandomCase{"seed_4_flags_3", 4, 3}),
                         testing::CaseName());

}  // namespace
}  // namespace zolt
