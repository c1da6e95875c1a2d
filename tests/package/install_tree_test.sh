#!/bin/sh
# The install tree and the Debian package of a build: `cmake --install`
# into a scratch prefix must hold the programs, the manual page (compressed),
# the README, the sysop's guide, the examples, the copyright file, the
# changelog and lintian's overrides, and `cpack -G DEB` must make a .deb
# whose listing (dpkg-deb -c) holds the same under /usr, with stripped
# programs, and in which lintian (when installed) finds no error.
#   install_tree_test.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expected="bin/zolt
bin/zolt-sample
bin/zolt-lord
share/man/man1/zolt.1.gz
share/man/man1/zolt-sample.1.gz
share/man/man1/zolt-lord.1.gz
share/doc/zolt/copyright
share/doc/zolt/changelog.gz
share/lintian/overrides/zolt
share/doc/zolt/README.md
share/doc/zolt/SYSOP.md
share/doc/zolt/examples/systemd/zolt.socket
share/doc/zolt/examples/systemd/zolt@.service
share/doc/zolt/examples/xinetd/zolt
share/doc/zolt/examples/run-igm-dosemu.sh
share/doc/zolt/examples/bbs/README.md
share/doc/zolt/examples/multinode.md"

cmake --install "$build" --prefix "$scratch/tree" >/dev/null
for f in $expected; do
  [ -f "$scratch/tree/$f" ] || fail "cmake --install left out $f"
  [ -s "$scratch/tree/$f" ] || fail "$f is empty"
done
for f in bin/zolt bin/zolt-sample bin/zolt-lord share/doc/zolt/examples/run-igm-dosemu.sh; do
  [ -x "$scratch/tree/$f" ] || fail "$f is not executable"
done
"$scratch/tree/bin/zolt" --version | grep -qx 'zolt 4.0' || fail "the installed zolt does not answer --version"
# The manual page formats without a warning.
if command -v groff >/dev/null; then
  for page in zolt zolt-sample zolt-lord; do
    warnings=$(gzip -dc "$scratch/tree/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff: $page.1: $warnings"
  done
fi

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null) || fail "cpack -G DEB failed"
deb=$(ls "$scratch"/package/*.deb) || fail "cpack made no .deb"
[ "$(dpkg-deb -f "$deb" Package)" = zolt ] || fail "the package is not called zolt"
[ "$(dpkg-deb -f "$deb" Version)" = 4.0 ] || fail "the package's version is not 4.0"
dpkg-deb -c "$deb" | awk '{print $NF}' >"$scratch/listing"
for f in $expected; do
  grep -qx "./usr/$f" "$scratch/listing" || fail "the .deb does not hold /usr/$f"
done
dpkg-deb -x "$deb" "$scratch/unpacked"
for f in zolt zolt-sample zolt-lord; do
  if command -v file >/dev/null; then
    file "$scratch/unpacked/usr/bin/$f" | grep -q ', stripped' || fail "/usr/bin/$f in the .deb is not stripped"
  fi
done
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$scratch/lintian" 2>&1 || fail "lintian: $(grep '^E:' "$scratch/lintian")"
fi
echo "install tree and package hold every file"
