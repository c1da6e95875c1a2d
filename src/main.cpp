/*
 * Passes the arguments to program_main and returns its result as the exit status.
 */
#include "hub/entry.h"

int main(int argc, char** argv) { return zolt::program_main(argc, argv); }
