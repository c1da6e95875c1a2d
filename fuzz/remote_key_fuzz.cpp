// libFuzzer target for the caller's keys: arbitrary bytes from the caller,
// arriving in chunks at times set by the input (tests/support/remote_key_run.h),
// read with get_key until they are used up. Aborts when the program ends (an
// async error or a time-out), a key leaves a serial status behind, the key
// wait makes no progress, or bytes that arrive at once give other keys than
// the cursor-key translation says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "door_harness.h"
#include "support/remote_key_run.h"

using namespace zolt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::DoorHarness harness;
  NoKeyboard keyboard;
  auto schedule = std::make_shared<testing::CallerSchedule>(harness.clock);
  if (!harness.open(keyboard, [schedule](const std::string&, std::string&) -> std::unique_ptr<Connection> {
        return std::make_unique<testing::ScheduledCaller>(schedule);
      }))
    abort();
  // The chunks' times count from the moment the door is open.
  testing::load_schedule(*schedule, std::span(data, size));
  std::string failure = testing::run_remote_keys(*schedule);
  if (!failure.empty()) {
    fprintf(stderr, "%s\n", failure.c_str());
    abort();
  }
  return 0;
}
