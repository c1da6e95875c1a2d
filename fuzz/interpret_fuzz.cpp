// libFuzzer target for the output path: interpret_codes in both modes over a
// list of texts and operations (tests/support/interpret_run.h), with the door
// active with a caller on a memory line, a fake clock and a keyboard that always
// has a key. Aborts on any failed check: the program ending, a plain-mode
// result longer than its text allows, the cursor outside the window, colour
// or key state out of range. Hangs are caught by libFuzzer's -timeout.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "door_harness.h"
#include "support/interpret_run.h"
#include "support/memory_connection.h"

using namespace zolt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::DoorHarness harness;
  static MemoryConnection caller;
  testing::AlwaysKeys keys;
  caller = MemoryConnection{};
  if (!harness.open(keys, [](const std::string&, std::string&) -> std::unique_ptr<Connection> {
        return std::make_unique<MemoryConnection>(caller);
      }))
    abort();
  std::string failure =
      testing::run_interpret_ops(std::span(data, size), testing::InterpretRig{harness.screen, harness.clock, caller});
  if (!failure.empty()) {
    fprintf(stderr, "%s\n", failure.c_str());
    abort();
  }
  return 0;
}
