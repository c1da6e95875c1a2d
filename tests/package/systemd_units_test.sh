#!/bin/sh
# The example systemd units load without a complaint from systemd-analyze
# verify (with the hub's loop, not installed here, replaced by /bin/true).
# Exit code 77 (skipped) without systemd-analyze.
#   systemd_units_test.sh EXAMPLES_DIR
set -eu
command -v systemd-analyze >/dev/null || exit 77
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for unit in zolt.socket zolt@.service; do
  sed 's|/srv/bbs/ZOLT/zolt.sh|/bin/true|' "$1/systemd/$unit" >"$scratch/$unit"
done
cd "$scratch"
complaints=$(systemd-analyze verify --man=no ./zolt.socket ./zolt@.service 2>&1) || {
  echo "FAIL: systemd-analyze verify: $complaints" >&2
  exit 1
}
[ -z "$complaints" ] || {
  echo "FAIL: systemd-analyze verify: $complaints" >&2
  exit 1
}
echo "the systemd units verify"
