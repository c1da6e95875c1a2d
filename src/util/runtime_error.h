// The run-time error exit: a file operation that failed where no failure is
// expected ends the program with one clear line naming the operation, the
// file and the system's reason, for example
//   Runtime error 5: cannot create C:\LORD\ZT1.BAT: Permission denied
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zolt {

[[noreturn]] void runtime_error_exit(int dos_code, std::string_view operation, std::string_view file,
                                     std::string_view reason);

// The line runtime_error_exit shows, for the given parts.
std::string runtime_error_text(int dos_code, std::string_view operation, std::string_view file,
                               std::string_view reason);

// Exit code of a run-time error: 2 until a door run begins, then 0, since the
// batch loop would take any other code for a launch and start the hub again.
void set_runtime_error_exit_code(int code);
int runtime_error_exit_code();

// Called with the message when a run-time error ends the program; the door
// layer installs its log writer here. True when the line reached the log.
std::function<bool(const std::string&)>& runtime_error_logger();

}  // namespace zolt
