// The caller's keys under the remote-key fuzz target's checks
// (support/remote_key_run.h): the inputs kept under data/remote_key_corpus,
// and seeded random byte streams rich in ESC, "[" and cursor letters, once
// arriving all at once (where the keys must be the cursor-key translation of
// the bytes) and once in chunks at random times.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/remote_key_run.h"

namespace zolt {
namespace {

using testing::CallerSchedule;
using testing::DoorTest;
using testing::ScheduledCaller;

std::filesystem::path corpus_dir() {
  // The path comes from where this source file was compiled, so the source tree must still be
  // there when the tests run; a relative `__FILE__` also depends on the working directory.
  return std::filesystem::path(__FILE__).parent_path() / "data" / "remote_key_corpus";
}

// Runs while the parameterised tests are being registered, before a test body starts. A missing
// directory makes the iterator throw. Sorting is needed because directory order is unspecified,
// and it keeps the case order stable.
std::vector<std::string> corpus_files() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class RemoteKeyRun : public DoorTest {
 protected:
  // The schedule is shared because the factory hands it to the connection while this method goes
  // on to fill and check it. The door opens before the data is loaded. An empty result means the
  // checks passed.
  std::string run(const std::vector<uint8_t>& data) {
    auto schedule = std::make_shared<CallerSchedule>(drive.clock);
    connection_factory() = [schedule](const std::string&, std::string&) -> std::unique_ptr<Connection> {
      return std::make_unique<ScheduledCaller>(schedule);
    };
    open_door_to_caller();
    testing::load_schedule(*schedule, data);
    return testing::run_remote_keys(*schedule);
  }
};

class RemoteKeyCorpus : public RemoteKeyRun, public ::testing::WithParamInterface<std::string> {};

TEST_P(RemoteKeyCorpus, ReadsEveryByteWithoutStallOrStrayKey) {
  std::ifstream in(corpus_dir() / GetParam(), std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that failed to open also reads as empty, so it stops here instead of passing with no
  // input.
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(run(data), "");
}

INSTANTIATE_TEST_SUITE_P(Files, RemoteKeyCorpus, ::testing::ValuesIn(corpus_files()), testing::CaseName());

// Builds the layout in which one leading byte holds the at-once flag, then each chunk adds a delay
// byte, a count n of 1 to 4, and n key bytes. So 2000 chunks give 6001 to 12001 bytes.
std::vector<uint8_t> random_chunks(unsigned seed, bool at_once, int chunks) {
  // The explicit length 7 keeps the embedded zero byte, which would otherwise end the string.
  // Repeated characters raise their odds: ESC fills 3 of the 23 places.
  static const std::string kAlphabet = std::string("\x1b\x1b\x1b[[[\0", 7) + "ABCDabcdHZ5xq\r\b\xff";
  std::mt19937 rng(seed);
  // A plain remainder keeps the bytes for a seed the same with every standard library, which
  // `std::uniform_int_distribution` does not promise.
  auto pick = [&](unsigned n) { return rng() % n; };
  std::vector<uint8_t> data{static_cast<uint8_t>(at_once ? 1 : 0)};
  for (int i = 0; i < chunks; ++i) {
    // Mostly within the wait after ESC (2 ticks) or after ESC [ (5 ticks).
    data.push_back(static_cast<uint8_t>(pick(6) == 0 ? pick(40) : pick(7)));
    uint8_t n = static_cast<uint8_t>(1 + pick(4));
    data.push_back(n);
    for (int k = 0; k < n; ++k)
      data.push_back(static_cast<uint8_t>(
          pick(10) == 0 ? pick(256) : static_cast<uint8_t>(kAlphabet[pick(static_cast<unsigned>(kAlphabet.size()))])));
  }
  return data;
}

struct RandomCase {
  const char* name;
  unsigned seed;
  bool at_once;
};

class RemoteKeyRandom : public RemoteKeyRun, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(RemoteKeyRandom, ReadsEveryByteWithoutStallOrStrayKey) {
  EXPECT_EQ(run(random_chunks(GetParam().seed, GetParam().at_once, 2000)), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, RemoteKeyRandom,
                         ::testing::Values(RandomCase{"seed_1_at_once", 1, true}, RandomCase{"seed_2_at_once", 2, true},
                                           RandomCase{"seed_3_in_chunks", 3, false},
                                           RandomCase{"seed_4_in_chunks", 4, false}),
                         testing::CaseName());

}  // namespace
}  // namespace zolt
