/*
 * Turns environment variables into planned failures for the test build. parse_fault_count vets a
 * value, then one function hands the DOS view a fault plan and the other sets the serial layer's
 * stall limit. start_up runs init_serial_drivers before the stall hook; program_main sets the plan
 * before run_program.
 */
#include "hub/fault_hooks.h"

#include <cerrno>
#include <charconv>
#include <string>

#include "platform/stderr.h"
#include "serial/serial_layer.h"

namespace zolt {

std::optional<int64_t> parse_fault_count(std::string_view text) {
  // from_chars itself takes a minus sign, so the first character must be a digit.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // "12a" stops short of the end, "0" is below 1 and a number past int64_t gives an error; "007"
  // passes as 7.
  if (error != std::errc{} || stop != end || value < 1) return std::nullopt;
  return value;
}

void apply_fault_hooks([[maybe_unused]] const Environment& env, [[maybe_unused]] DosView& fs) {
  if constexpr (kFaultHooksBuilt) {
    struct Hook {
      const char* name;
      bool kill;
      int error;
    };
    for (const Hook& hook : {Hook{"ZOLT_TEST_KILL_AT", true, 0}, Hook{"ZOLT_TEST_FAIL_AT", false, ENOSPC}}) {
      const std::optional<std::string> value = env.get(hook.name);
      if (!value) continue;
      if (const std::optional<int64_t> at = parse_fault_count(*value)) {
        fs.set_fault_plan(DosView::FaultPlan{*at, hook.kill, hook.error});
        return;
      }
      // The first variable that is set decides: a bad ZOLT_TEST_KILL_AT ends the search, and
      // ZOLT_TEST_FAIL_AT is not tried.
      write_standard_error_line(std::string(hook.name) + "=" + *value + ": not a call number; ignored");
      return;
    }
  }
}

void apply_stall_hook([[maybe_unused]] const Environment& env) {
  if constexpr (kFaultHooksBuilt) {
    constexpr const char* kName = "ZOLT_TEST_STALL_SECONDS";
    const std::optional<std::string> value = env.get(kName);
    if (!value) return;
    const std::optional<int64_t> seconds = parse_fault_count(*value);
    // The range is checked before the cast, so a huge count cannot wrap into a valid int.
    if (seconds && *seconds <= kTransmitStallSeconds && set_transmit_stall_seconds(static_cast<int>(*seconds))) return;
    write_standard_error_line(std::string(kName) + "=" + *value + ": not a number of seconds from 1 to " +
                              std::to_string(kTransmitStallSeconds) + "; ignored");
  }
}

}  // namespace zolt
