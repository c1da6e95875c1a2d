// zolt-sample [--installed] DIR [ZOLT]: makes a sample board in DIR (see
// sample_lord.h), as LORD is before the hub is installed; with
// --installed, as an install leaves it, with the shell loop for the hub
// executable ZOLT when that is given.
#include <cstdio>
#include <string>
#include <string_view>

#include "sample_lord.h"

int main(int argc, char** argv) {
  zolt::sample::SampleOptions options;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "--installed") {
    options.installed = true;
    first = 2;
  }
  const int left = argc - first;
  // An option it does not know (--help, say) is not taken for a directory to
  // fill with a board.
  const bool unknown_option = left >= 1 && argv[first][0] == '-';
  if (unknown_option || left < 1 || left > 2 || (left == 2 && !options.installed)) {
    std::fprintf(stderr, "usage: zolt-sample DIR | zolt-sample --installed DIR [ZOLT]\n");
    return 2;
  }
  if (left == 2) options.program = argv[first + 1];
  std::string error = zolt::sample::make_sample_board(argv[first], options);
  if (!error.empty()) {
    std::fprintf(stderr, "zolt-sample: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
