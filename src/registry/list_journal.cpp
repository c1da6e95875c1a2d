/*
 * Recovery runs to its end before anything is logged, because the log lines are built from its
 * report.
 */
#include "registry/list_journal.h"

#include <string>

#include "door/door_state.h"
#include "util/file_journal.h"

namespace zolt {

void finish_list_changes(std::string_view journal) {
  const JournalReport report = finish_file_changes(journal);
  for (const std::string& line : journal_report_lines(journal, report)) log_event(line);
}

}  // namespace zolt
