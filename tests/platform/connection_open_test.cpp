// Names and options that open_connection turns away before it opens
// anything (a listener given a bad option must not wait for a caller).
#include <gtest/gtest.h>

#include <string>

#include "platform/line/connection.h"
#include "support/case_name.h"

namespace zolt {
namespace {

// `name` goes to open_connection whole, options included. `reason` is a fragment that must occur
// somewhere in the error, so a case need not spell out the full message.
struct RejectCase {
  const char* name;
  const char* reason;
};

class OpenConnectionRefuses : public ::testing::TestWithParam<RejectCase> {};

// A refusal has two halves: no connection, and an error that starts with the name exactly as it
// was given. For the empty name the prefix check holds trivially, so there only the reason tells.
TEST_P(OpenConnectionRefuses, WithAnErrorNamingTheLine) {
  std::string error;
  EXPECT_EQ(open_connection(GetParam().name, error), nullptr);
  EXPECT_TRUE(error.starts_with(GetParam().name)) << error;
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// Options match by exact case, and a trailing comma counts as one empty option. An IPv6 host is
// refused unless its brackets are closed. The fd cases separate form from use: 1234567890 is
// turned away as malformed, while 987654 has the right form and fails as a descriptor that is not
// open.
INSTANTIATE_TEST_SUITE_P(
    Names, OpenConnectionRefuses,
    ::testing::Values(RejectCase{"stdio,fast", "unknown option \"fast\" (expected telnet, utf8 or nodcd)"},
                      RejectCase{"stdio,", "unknown option \"\""},
                      RejectCase{"stdio,Telnet", "unknown option \"Telnet\""},
                      RejectCase{"tcp:127.0.0.1:2323,bogus", "unknown option \"bogus\""},
                      RejectCase{"tcp:127.0.0.1:2323,telnet,utf8,telnet", "option \"telnet\" given twice"},
                      RejectCase{"stdio,nodcd", "\"nodcd\" is for serial lines"},
                      RejectCase{"tcp:127.0.0.1:2323,nodcd", "\"nodcd\" is for serial lines"},
                      RejectCase{"connect:127.0.0.1:2323,nodcd", "\"nodcd\" is for serial lines"},
                      RejectCase{"connect:127.0.0.1", "expected connect:HOST:PORT"},
                      RejectCase{"connect:127.0.0.1:0", "expected connect:HOST:PORT"},
                      RejectCase{"connect:::1:23", "expected connect:HOST:PORT"},
                      RejectCase{"connect:[::1:23", "expected connect:HOST:PORT"}, RejectCase{"fd:", "expected fd:N"},
                      RejectCase{"fd:x", "expected fd:N"}, RejectCase{"fd:-1", "expected fd:N"},
                      RejectCase{"fd:3x", "expected fd:N"}, RejectCase{"fd:1234567890", "expected fd:N"},
                      RejectCase{"fd:987654", "Bad file descriptor"}, RejectCase{"/dev/null,utf8", "is not a terminal"},
                      RejectCase{"dev/ttyS0", "unknown connection"}, RejectCase{"", "unknown connection"}),
    testing::CaseName());

}  // namespace
}  // namespace zolt
