#!/bin/sh
# The Debian package installed with dpkg, as a sysop installs it: zolt in
# /usr/bin runs INSTALL on a board from the board's own directory, without
# ZOLT_HOME and with it, a bare run and a refused option, and none of them
# writes anything under /usr (no hub file anywhere under it, the package's
# files as dpkg installed them). Started in a system directory, zolt
# refuses it. `dpkg -r` and `dpkg --purge` leave none of the package's
# files. The machine is put back however the test ends: the package is
# purged on exit. Needs root and dpkg (exit code 77, skipped, otherwise,
# or while a zolt package that is not this test's is installed). A lock
# file keeps two runs of it (from other build trees too) from meeting.
#   dpkg_install_test.sh BUILD_DIR
set -eu
build=$1
[ "$(id -u)" = 0 ] || { echo "skipped: dpkg -i needs root"; exit 77; }
command -v dpkg >/dev/null || { echo "skipped: no dpkg"; exit 77; }
exec 9>/tmp/zolt-dpkg-install-test.lock
flock 9
if dpkg -s zolt >/dev/null 2>&1; then
  echo "skipped: a zolt package is installed already; it is left as it is"
  exit 77
fi

scratch=$(mktemp -d)
installed=no
cleanup() {
  [ "$installed" = no ] || dpkg --purge zolt >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The hub's files by name, in any letter case: what must never appear
# under /usr.
hub_files() {
  find /usr -xdev -newer "$1" \( -iname '3RDPARTY.*' -o -iname 'ZOLT.*' -o -iname 'ZOLTLOG*' -o -iname 'ZOLT*.SEC' \
    -o -iname 'ZT*.BAT' -o -iname 'ZT*.SEM' -o -iname '~Z*.$$$' \) -print 2>/dev/null || true
}

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null) || fail "cpack -G DEB failed"
deb=$(ls "$scratch"/package/*.deb) || fail "cpack made no .deb"
touch "$scratch/before-install"
installed=yes
dpkg -i "$deb" >"$scratch/dpkg.txt" 2>&1 || fail "dpkg -i: $(cat "$scratch/dpkg.txt")"
[ "$(command -v zolt)" = /usr/bin/zolt ] || fail "zolt is not /usr/bin/zolt after dpkg -i"
dpkg -L zolt >"$scratch/package-files"

board=$scratch/board
answers=$(printf 'C:\\LORD\rN')
# install FROM [ZOLT_HOME]: a fresh board, zolt INSTALL started in FROM
# (below the board), the answers on a pipe; checks what it wrote.
install_from() {
  rm -rf "$board"
  /usr/bin/zolt-sample "$board" >/dev/null || fail "zolt-sample $board failed"
  touch "$scratch/stamp"
  sleep 1  # a file written now is newer than the stamp by the clock's second
  if [ $# -ge 2 ]; then
    (cd "$board/$1" && printf '%s' "$answers" |
      env ZOLT_HOME="$2" ZOLT_CONSOLE=none ZOLT_DRIVES="C=$board" zolt INSTALL) >"$scratch/out" 2>&1 ||
      fail "zolt INSTALL from $1 with ZOLT_HOME: exit code $?: $(cat "$scratch/out")"
  else
    (cd "$board/$1" && printf '%s' "$answers" | env -u ZOLT_HOME ZOLT_CONSOLE=none ZOLT_DRIVES="C=$board" zolt INSTALL) \
      >"$scratch/out" 2>&1 || fail "zolt INSTALL from $1: exit code $?: $(cat "$scratch/out")"
  fi
  first=$(head -n 1 "$scratch/out")
  [ "$first" = "The hub's directory: C:\\ZOLT\\ ($board/ZOLT)" ] || fail "INSTALL from $1 began with: $first"
  for f in 3RDPARTY.ZLT ZOLT.BAT zolt.sh ZOLT.LOG ZOLTLOG1.ASC ZOLTLOG2.ANS; do
    [ -f "$board/ZOLT/$f" ] || fail "INSTALL from $1 wrote no $f in the hub's directory"
  done
  head -n 1 "$board/LORD/3RDPARTY.DAT" | grep -qF 'C:\ZOLT\ZOLT.BAT * C:\LORD\' ||
    fail "LORD's list does not run C:\\ZOLT\\ZOLT.BAT: $(head -n 1 "$board/LORD/3RDPARTY.DAT")"
  grep -qx "ZOLT_HOME='$board/ZOLT'" "$board/ZOLT/zolt.sh" || fail "zolt.sh does not set ZOLT_HOME"
  written=$(hub_files "$scratch/stamp")
  [ -z "$written" ] || fail "INSTALL from $1 wrote under /usr: $written"
}

install_from ZOLT
install_from LORD "$board/ZOLT"
install_from . "$board/ZOLT"

# A bare run (the usage screen) logs in the directory it is started in.
rm -f "$board/ZOLT/ZOLT.LOG"
touch "$scratch/stamp"
sleep 1
(cd "$board/ZOLT" && env -u ZOLT_HOME ZOLT_CONSOLE=none zolt </dev/null >/dev/null 2>&1) || fail "a bare zolt failed"
[ -f "$board/ZOLT/ZOLT.LOG" ] || fail "a bare zolt logged nothing in its working directory"
# An unknown option writes nothing at all.
code=0
(cd "$board/ZOLT" && env -u ZOLT_HOME ZOLT_CONSOLE=none zolt --foo </dev/null >/dev/null 2>&1) || code=$?
[ "$code" = 2 ] || fail "zolt --foo ended with $code, not 2"
# Started in /usr/bin itself: refused, exit code 2.
code=0
(cd /usr/bin && printf '%s' "$answers" | env -u ZOLT_HOME ZOLT_CONSOLE=none ZOLT_DRIVES="C=/" zolt INSTALL) \
  >"$scratch/out" 2>&1 || code=$?
[ "$code" = 2 ] || fail "zolt INSTALL started in /usr/bin ended with $code: $(cat "$scratch/out")"
grep -qF "cannot keep the hub's files in /usr/bin: a system directory" "$scratch/out" ||
  fail "zolt INSTALL in /usr/bin did not say why: $(cat "$scratch/out")"
written=$(hub_files "$scratch/stamp")
[ -z "$written" ] || fail "zolt wrote under /usr: $written"
# Every file of the package is as dpkg installed it.
dpkg --verify zolt >"$scratch/verify" 2>&1 || fail "dpkg --verify zolt: $(cat "$scratch/verify")"
[ ! -s "$scratch/verify" ] || fail "dpkg --verify zolt: $(cat "$scratch/verify")"

dpkg -r zolt >"$scratch/dpkg.txt" 2>&1 || fail "dpkg -r: $(cat "$scratch/dpkg.txt")"
while read -r f; do
  [ -d "$f" ] && continue
  [ ! -e "$f" ] || fail "dpkg -r left $f"
done <"$scratch/package-files"
dpkg --purge zolt >"$scratch/dpkg.txt" 2>&1 || fail "dpkg --purge: $(cat "$scratch/dpkg.txt")"
installed=no
! dpkg -s zolt >/dev/null 2>&1 || fail "dpkg still knows zolt after the purge"
for d in /usr/share/doc/zolt /usr/share/zolt /usr/lib/zolt /etc/zolt /var/lib/zolt; do
  [ ! -e "$d" ] || fail "the purge left $d"
done
written=$(hub_files "$scratch/before-install")
[ -z "$written" ] || fail "left under /usr: $written"
echo "the package writes nothing under /usr and leaves nothing when removed"
