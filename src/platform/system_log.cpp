/*
 * Hands lines to a replaceable sink, by default syslog, where the label is asked anew for each
 * line.
 */
#include "platform/system_log.h"

#include <syslog.h>

#include <string>

namespace zolt {

namespace {

void to_syslog(std::string_view line) {
  static bool opened = false;
  if (!opened) {
    // openlog may keep this pointer, so the ident must outlive later syslog calls.
    openlog("zolt", LOG_PID, LOG_USER);
    opened = true;
  }
  const SystemLogLabel& label = system_log_label();
  const std::string text = (label ? label() : std::string()) + std::string(line);
  // The fixed format keeps percent signs in the text literal.
  syslog(LOG_ERR, "%s", text.c_str());
}

}  // namespace

SystemLogLabel& system_log_label() {
  static SystemLogLabel label;
  return label;
}

SystemLogSink& system_log_sink() {
  static SystemLogSink sink = to_syslog;
  return sink;
}

void reset_system_log_sink() {
  system_log_sink() = to_syslog;
  system_log_label() = nullptr;
}

void write_system_log_line(std::string_view line) {
  // An empty sink drops the line.
  if (const SystemLogSink& sink = system_log_sink()) sink(line);
}

}  // namespace zolt
