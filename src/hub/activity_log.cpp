/*
 * Builds a log line from the run's date, the present time, the node and the player's name, and
 * hands it to the door log. write_activity_line checks logging first, so with logging off the
 * clock is not read.
 */
#include "hub/activity_log.h"

#include "door/control_output.h"
#include "door/door_state.h"
#include "hostlink/host_codes.h"
#include "hub/hub_state.h"
#include "platform/clock.h"
#include "util/text_helpers.h"

namespace zolt {

namespace {

std::string two_digits(int n) { return pad_left(int_to_text(n), '0', 2); }

std::string event_text(ActivityEvent event, std::string_view igm_title) {
  switch (event) {
    case ActivityEvent::Entered:
      return " entered ZOLT.";
    case ActivityEvent::Returned:
      return " returned to ZOLT.";
    case ActivityEvent::Left:
      // Conversion comes first, so that the title's host codes are already control codes when
      // strip_codes sees them.
      return " left ZOLT and entered " + strip_codes(convert_host_codes(igm_title)) + ".";
    case ActivityEvent::Exited:
      return " exited ZOLT and returned to LORD.";
  }
  return {};
}

}  // namespace

std::string activity_line(Clock& clock, ActivityEvent event, std::string_view igm_title) {
  HubState& hub = hub_state();
  // The time is also stored in the hub state, so building a line changes run_time for its other
  // readers.
  hub.run_time = clock.time_of_day();
  const DosDate& d = hub.run_date;
  const DosTime& t = hub.run_time;
  return "> " + two_digits(d.day) + "-" + std::string(month_abbreviation(d.month)) + "-" + int_to_text(d.year) + " " +
         two_digits(t.hour) + ":" + two_digits(t.minute) + ":" + two_digits(t.second) + " ZOLT Node " +
         int_to_text(door_state().node) + " " + strip_codes(user_name()) + event_text(event, igm_title);
}

void write_activity_line(Clock& clock, ActivityEvent event, std::string_view igm_title) {
  if (!logging_on()) return;
  log_line(activity_line(clock, event, igm_title));
}

}  // namespace zolt
