#include "platform/platform_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/system_log.h"

namespace zolt {
namespace {

using SyslogWriter = void (*)(std::string_view);

// A test that puts its own sink in place and ends without putting the
// system's back leaves it to the next test; the layer's reset takes it away.
TEST(PlatformLayer, TheResetPutsTheSystemLogBack) {
  std::vector<std::string> lines;
  system_log_sink() = [&lines](std::string_view line) { lines.emplace_back(line); };  // the test's own
  ASSERT_EQ(system_log_sink().target<SyslogWriter>(), nullptr);

  reset_platform_layer();

  ASSERT_TRUE(system_log_sink());
  EXPECT_NE(system_log_sink().target<SyslogWriter>(), nullptr);
}

TEST(PlatformLayer, TheResetPutsBackAnEmptiedSink) {
  system_log_sink() = SystemLogSink();
  reset_platform_layer();
  EXPECT_NE(system_log_sink().target<SyslogWriter>(), nullptr);
}

}  // namespace
}  // namespace zolt
