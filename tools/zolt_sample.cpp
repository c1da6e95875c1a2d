// zolt-sample DIR [ZOLT]: makes a sample board in DIR (see sample_lord.h),
// with the shell loop for the hub executable ZOLT when it is given.
#include <cstdio>
#include <string>

#include "sample_lord.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: zolt-sample DIR [ZOLT]\n");
    return 2;
  }
  zolt::sample::SampleOptions options;
  if (argc == 3) options.program = argv[2];
  std::string error = zolt::sample::make_sample_board(argv[1], options);
  if (!error.empty()) {
    std::fprintf(stderr, "zolt-sample: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
