// Sets for a scope whether the output path takes runs of ordinary
// characters in one step or every byte on its own (set_output_in_runs),
// and puts the setting back however the scope ends, a failed assertion or
// the program's end included, so that the next test finds runs on.
#pragma once

#include "door/control_output.h"

namespace zolt::testing {

class OutputInRuns {
 public:
  explicit OutputInRuns(bool on) : before_(output_in_runs()) { set_output_in_runs(on); }
  ~OutputInRuns() { set_output_in_runs(before_); }
  OutputInRuns(const OutputInRuns&) = delete;
  OutputInRuns& operator=(const OutputInRuns&) = delete;

 private:
  bool before_;
};

}  // namespace zolt::testing
