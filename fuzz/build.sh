#!/bin/sh
# Builds the emulator's fuzz target (not part of the normal build).
#   fuzz/build.sh [output-dir]        default: ./fuzz-out
# Run:  <output-dir>/emulator_fuzz -dict=fuzz/emulator.dict -max_total_time=300 <corpus-dir> fuzz/seeds
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-fuzz-out}
mkdir -p "$out"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -Wpedantic -Werror -I"$root/src" \
  "$root/fuzz/emulator_fuzz.cpp" "$root/src/door/ansi_emulator.cpp" "$root/src/platform/text_screen.cpp" \
  -o "$out/emulator_fuzz"
echo "$out/emulator_fuzz"
