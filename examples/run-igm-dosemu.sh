#!/bin/sh
# UNTESTED (there is no dosemu2 on the machine ZOLT is built and tested on).
#
# A ZOLT_RUN_IGM wrapper for DOS IGMs: zolt.sh hands it the IGM's command
# line from LORD's IGM list as one argument (for example
# "C:\LORD\IGMS\FISHING.EXE 1") and this runs it in dosemu2 in its dumb
# terminal mode, so that the IGM talks to the caller on the same standard
# input and output as the hub did.
#
#   ZOLT_RUN_IGM=/srv/bbs/ZOLT/run-igm-dosemu.sh /srv/bbs/ZOLT/zolt.sh 1
#
# dosemu2's drive C: must show the same directories as ZOLT_DRIVES, so that
# the IGM finds LORD's files under the names in the list (set dosemu2's
# drive C: to the directory ZOLT_DRIVES maps C: to). A DOS IGM that drives a
# serial port (a FOSSIL) needs dosemu2's serial or FOSSIL emulation set up
# for the caller's line instead.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 '<IGM command line>'" >&2; exit 2; }
exec dosemu -dumb -quiet -E "$1"
