#!/bin/sh
# Builds the fuzz targets (not part of the normal build).
#   fuzz/build.sh [output-dir]        default: ./fuzz-out
# Run:
#   <output-dir>/emulator_fuzz -dict=fuzz/emulator.dict -max_total_time=300 <corpus-dir> fuzz/seeds
#   <output-dir>/interpret_fuzz -dict=fuzz/interpret.dict -timeout=10 -max_total_time=300 <corpus-dir> fuzz/interpret_seeds
#   <output-dir>/remote_key_fuzz -dict=fuzz/remote_key.dict -timeout=10 -max_total_time=300 <corpus-dir> fuzz/remote_key_seeds
#   <output-dir>/line_filter_fuzz -max_total_time=300 <corpus-dir>
# Inputs worth keeping go to tests/door/data/interpret_corpus or
# tests/door/data/remote_key_corpus, which the door tests replay.
# scripts/fuzz (run by CI) builds them in build-fuzz/, runs every kept input
# and fuzzes each target for a bounded time.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-fuzz-out}
mkdir -p "$out"
warn="-Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers"
sanitize="address,undefined -fno-sanitize-recover=undefined"

# The door layer and the layers below it, compiled afresh for the
# targets (the emulator's state is part of the door layer's record) (in parallel; a stale object would hide a header change).
obj="$out/obj"
rm -rf "$obj"
mkdir -p "$obj"
cflags="-std=c++20 -g -O1 -fsanitize=fuzzer-no-link,$sanitize $warn -I$root/src -I$root/tests $(pkg-config --cflags ncursesw)"
export cflags obj
ls "$root"/src/platform/*.cpp "$root"/src/platform/*/*.cpp "$root"/src/util/*.cpp "$root"/src/serial/*.cpp "$root"/src/door/*.cpp "$root"/tests/support/*.cpp |
  xargs -P "$(nproc)" -I{} sh -c 'src="$1"; o="$obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"; clang++ $cflags -c "$src" -o "$o"' _ {}
objects=$(ls "$obj"/*.o)
libs="$(pkg-config --libs ncursesw) $(pkg-config --libs libtelnet)"

for target in emulator_fuzz interpret_fuzz remote_key_fuzz line_filter_fuzz; do
  # shellcheck disable=SC2086 # the object list splits on purpose
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,$sanitize $warn -I"$root/src" -I"$root/tests" -I"$root/fuzz" \
    "$root/fuzz/$target.cpp" $objects $libs -o "$out/$target"
  echo "$out/$target"
done
