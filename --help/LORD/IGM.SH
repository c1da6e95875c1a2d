#!/bin/sh
# A stand-in IGM of the sample board: says what it is and waits for Enter.
cr=$(printf '\r')
printf '\r\n  This is the sample IGM '\''%s'\'', started for node %s.\r\n' "$1" "$2"
printf '  A real IGM would run here. Press Enter to go back to the hub.\r\n'
while key=$(dd bs=1 count=1 2>/dev/null) && [ -n "$key" ] && [ "$key" != "$cr" ]; do :; done
