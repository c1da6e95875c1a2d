// The environment hooks of the test build, for tests that run the built
// program: ZOLT_TEST_KILL_AT=k kills the program by SIGKILL just before its
// k-th file-changing call, ZOLT_TEST_FAIL_AT=k makes that call fail as on a
// full disk (the DOS view's fault seam), ZOLT_TEST_STALL_SECONDS=s lets a
// caller's line that takes nothing count as gone after s seconds instead of
// the serial layer's 30. Only a build configured with ZOLT_FAULT_SEAM reads
// them (the test build); in any other build they are never looked at, so a
// sysop's run cannot be killed, failed or cut short by a stray variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos/dos_view.h"
#include "platform/environment.h"

namespace zolt {

// Whether this build reads the hooks.
inline constexpr bool kFaultHooksBuilt = ZOLT_FAULT_SEAM;

// A hook's value: the number of the call, decimal digits only, from 1.
// Anything else (empty, a sign, spaces, letters, too large) is no count.
std::optional<int64_t> parse_fault_count(std::string_view text);

// Gives the view the fault plan the hooks ask for (ZOLT_TEST_KILL_AT wins
// when both are set). A value that is no count is reported on standard
// error and ignored. Does nothing in a build without the hooks.
void apply_fault_hooks(const Environment& env, DosView& fs);

// Sets the serial layer's stall limit from ZOLT_TEST_STALL_SECONDS (1 to
// 30); after init_serial_drivers, which puts the default back. Any other
// value is reported on standard error and ignored. Does nothing in a build
// without the hooks.
void apply_stall_hook(const Environment& env);

}  // namespace zolt
