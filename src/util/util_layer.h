// The utilities' records for the run, all in one: the system given at
// start-up, the exit chain, the console services with their wake sources,
// the directory caches and the run-time error exit's code, logger and
// re-entry note. reset_util_layer assigns a fresh UtilLayer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/console_services.h"
#include "util/exit_chain.h"

namespace zolt {

struct System;

// A handle that wakes the idle door's time slices (add_wake_source).
struct WakeSource {
  int id;
  std::function<int()> handle;
  std::function<bool()> busy;
};

// One handler of the exit chain with the name it was pushed under.
struct NamedExitHandler {
  std::string name;
  ExitHandler run;
};

struct UtilLayer {
  System* system = nullptr;  // util_system()
  // Oldest first: the top of the stack is the back.
  std::vector<NamedExitHandler> exit_chain;
  ConsoleServices services;  // console_services()
  std::vector<WakeSource> wake_sources;
  int next_wake_id = 1;
  // current_dir() and program_dir(); empty until read.
  std::string start_dir;
  std::string program_dir_cache;
  int runtime_error_exit_code = 2;
  // A run-time error is being reported (its log may fail in turn).
  bool reporting_runtime_error = false;
  std::function<bool(const std::string&)> runtime_error_logger;
};

UtilLayer& util_layer();

}  // namespace zolt
