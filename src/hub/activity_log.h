// The hub's activity log: a player's arrival, departure into an IGM, return
// and exit, one line each in the door log.
#pragma once

#include <string>
#include <string_view>

namespace zolt {

class Clock;

enum class ActivityEvent { Entered, Returned, Left, Exited };

// The line for the event at the time of day now on `clock` (the date is the
// run's).
std::string activity_line(Clock& clock, ActivityEvent event, std::string_view igm_title = {});
// Appends the line when logging is on.
void write_activity_line(Clock& clock, ActivityEvent event, std::string_view igm_title = {});

}  // namespace zolt
