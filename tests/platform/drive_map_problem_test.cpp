// A ZOLT_DRIVES that the drive map would read only in part is named for
// what is wrong with it: the first entry that is not a letter, "=" and an
// absolute directory, or a letter given twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos_names.h"

namespace zolt {
namespace {

struct MapCase {
  const char* text;
  const char* problem;  // a part of the line; "" when the map is right
};

TEST(DriveMapProblem, NamesTheFirstWrongEntryAndHowToWriteIt) {
  const std::vector<MapCase> cases = {
      {"C=/srv/bbs;D=/mnt/games", ""},
      {" c=/x ; d=/y ", ""},
      {"C=/srv/bbs;", ""},
      {";;C=/srv/bbs", ""},
      {"", ""},
      {"C:/srv/bbs", "the entry \"C:/srv/bbs\" has \":\" where \"=\" belongs: write C=/srv/bbs"},
      {"1=/tmp;C=/srv/bbs", "the entry \"1=/tmp\" does not begin with a drive letter"},
      {"C=/srv/bbs;D", "the entry \"D\" names no directory"},
      {"C=/srv/bbs;E=", "the entry \"E=\" names no directory: write E=/path"},
      {"C=srv/bbs", "the entry \"C=srv/bbs\" is not an absolute path"},
      {"C=/a;c=/b", "drive C: is given twice (\"C=/a\" and \"c=/b\")"},
      {"bogus;C=/a", "the entry \"bogus\" is not a drive letter"},
      {"CD=/a", "the entry \"CD=/a\" does not begin with a drive letter"},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string problem = drive_map_problem(c.text);
    if (*c.problem == '\0')
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace zolt
