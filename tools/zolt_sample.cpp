// zolt-sample DIR: makes a sample board in DIR (see sample_lord.h).
#include <cstdio>
#include <string>

#include "sample_lord.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zolt-sample DIR\n");
    return 2;
  }
  std::string error = zolt::sample::make_sample_board(argv[1]);
  if (!error.empty()) {
    std::fprintf(stderr, "zolt-sample: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
