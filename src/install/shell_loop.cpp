/*
 * Builds a POSIX shell script as one string from three parts: a prologue made from the settings,
 * the complaint functions, and a fixed loop body. The two constants take their inputs through
 * shell variables the prologue sets, so a name changed on one side must be changed on the other.
 * On each pass the script runs the hub in its directory, then enters LORD's directory; exit code 1
 * with a batch present makes it read the command, delete the batch, run the IGM and write the
 * semaphore. Traps record the first signal, which decides the exit code once the running program
 * has ended.
 */
#include "install/shell_loop.h"

namespace zolt {

namespace {

// A value as one single-quoted shell word: nothing in it is expanded.
std::string quoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    // A single-quoted shell word cannot contain a single quote, so the word is closed, an escaped
    // quote is added and the word is opened again: it's becomes 'it'\''s'. An empty value still
    // gives '', a proper empty word.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The loop's own complaints, for the sysop: the system's log as the hub's
// own lines there (ident zolt, the node first), and standard error unless
// standard error is the caller's line. The loop never writes ZOLT.LOG: the
// hub's lines there are added under the log's lock, which a shell cannot
// take the same way.
constexpr const char* kSayFunction = R"sh(
# The loop's own complaints go to the system's log (ident zolt, as the
# hub's), and to standard error only when that is not the caller's line:
# the socket inetd hands over as standard input and output, or the line a
# ZOLT_COM<n> names (stdio, fd:N). Nothing of them reaches the caller.
fd_link() {
  readlink "/proc/$$/fd/$1" 2>/dev/null || echo "none:$1"
}
error_is_the_callers() {
  err=$(fd_link 2)
  case $err in
    none:*) return 0 ;;
  esac
  for fd in 0 1; do
    [ "$err" = "$(fd_link "$fd")" ] || continue
    case $err in
      socket:*) return 0 ;;
    esac
  done
  for n in 1 2 3 4 5 6 7 8; do
    eval "com_line=\${ZOLT_COM$n-}"
    case ${com_line%%,*} in
      stdio) [ "$err" = "$(fd_link 0)" ] || [ "$err" = "$(fd_link 1)" ] && return 0 ;;
      fd:[0-9] | fd:[0-9][0-9] | fd:[0-9][0-9][0-9]) [ "$err" = "$(fd_link "${com_line#fd:}")" ] && return 0 ;;
    esac
  done
  return 1
}
say() {
  if command -v logger >/dev/null 2>&1; then
    logger -t zolt -p user.err -- "Node ${node:-?}: $1" 2>/dev/null || :
  fi
  error_is_the_callers || printf '%s: %s\n' "$0" "$1" >&2
}
)sh";

// Everything after the node's names: the clean-up, the signals, the
// caller's line for the IGM and the loop itself.
constexpr const char* kLoopBody = R"sh(
# The node's launch batch and semaphore belong to this loop: none is left
# for the next caller on the node, whatever ends the loop.
cleanup() {
  rm -f "$lord_dir/$batch" "$lord_dir/$semaphore"
}
trap cleanup EXIT

# A signal is passed on to the running program at once: the hub, or the
# IGM's process group (its own session, made by setsid where there is one,
# so that the processes the IGM started get it too). The first signal ends
# the loop once that program has ended.
stop=
child=
group=
sent=
pass_on() {
  [ -n "$child" ] || return 0
  sent=1
  to=$child
  [ -z "$group" ] || to=-$child
  kill -s "$1" -- "$to" 2>/dev/null || kill -s "$1" "$child" 2>/dev/null
  # A program started in the background ignores SIGINT unless it takes
  # it itself (the hub does): SIGTERM follows, the stop for the others.
  if [ "$1" = INT ]; then
    kill -s TERM -- "$to" 2>/dev/null || kill -s TERM "$child" 2>/dev/null
  fi
  return 0
}
on_signal() {
  [ -n "$stop" ] || stop=$1
  pass_on "$1"
}
trap 'on_signal HUP' HUP
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM
end_on_signal() {
  case $stop in
    '') ;;
    HUP) exit 129 ;;
    INT) exit 130 ;;
    *) exit 143 ;;
  esac
}
own_group=
if command -v setsid >/dev/null 2>&1; then own_group=setsid; fi

# The programs run in the background, so that a signal reaches this loop
# while it waits for them. Some shells give a command started in the
# background /dev/null as its standard input, so the loop keeps its own on
# the first spare descriptor of 9 down to 3 and hands it over from there
# (`with_input`; `no_spare` closes it for a command with its own input).
# With none spare the programs run in the foreground, and a signal is
# passed on only once the program has ended.
spare=
if { true <&0; } 2>/dev/null; then
  for n in 9 8 7 6 5 4 3; do
    if ! { true <&"$n"; } 2>/dev/null; then
      eval "exec $n<&0" && spare=$n
      break
    fi
  done
fi
with_input=
no_spare=
if [ -n "$spare" ]; then
  with_input="<&$spare $spare<&-"
  no_spare="$spare<&-"
fi

# Runs the command line $1 (a text for eval) and waits for it: its exit
# code in $code. Nothing runs once a signal has come.
run_child() {
  end_on_signal
  sent=
  if [ -z "$spare" ]; then
    eval "$1"
    code=$?
  else
    eval "$1 &"
    child=$!
    # A signal that came before the program's number was known.
    [ -z "$stop" ] || [ -n "$sent" ] || pass_on "$stop"
    wait "$child"
    code=$?
    # A signal taken by a trap ends the wait early; the program ends on
    # what the trap passed on.
    while [ -n "$stop" ] && kill -0 "$child" 2>/dev/null; do
      wait "$child"
      code=$?
    done
    child=
  fi
  group=
  end_on_signal
}

# The COM port on line 9 of the node's drop file (0: a local visit).
com_port() {
  com=0
  for info in "INFO.$node" "info.$node"; do
    [ -f "$info" ] || continue
    i=0
    while IFS= read -r l; do
      i=$((i + 1))
      [ "$i" -lt 9 ] && continue
      l=${l%"$cr"}
      case $l in
        [0-9] | [0-9][0-9] | [0-9][0-9][0-9])
          while :; do
            case $l in
              0?*) l=${l#0} ;;
              *) break ;;
            esac
          done
          com=$l
          ;;
      esac
      break
    done < "$info"
    break
  done
}

# Runs the IGM's command line ($command) on the caller's line.
run_on_line() {
  com_port
  line=stdio
  if [ "$com" -gt 0 ]; then
    eval "line=\${ZOLT_COM$com:-/dev/ttyS$((com - 1))}"
  fi
  base=${line%%,*}
  [ -z "$own_group" ] || group=1
  case $base in
    fd:[0-9] | fd:[0-9][0-9] | fd:[0-9][0-9][0-9])
      fd=${base#fd:}
      run_child "$own_group \$run_igm \"\$command\" <&\"\$fd\" >&\"\$fd\" $no_spare"
      ;;
    /*)
      run_child "$own_group \$run_igm \"\$command\" <>\"\$base\" >&0 $no_spare"
      ;;
    *)
      run_child "$own_group \$run_igm \"\$command\" $with_input"
      ;;
  esac
}

while :; do
  if ! cd "$hub_dir" 2>/dev/null; then
    say "the hub's directory $hub_dir does not exist or cannot be entered: run zolt INSTALL again in the hub's directory"
    exit 1
  fi
  if [ ! -x "$program" ]; then
    say "the hub's program $program is not there or not executable: install ZOLT again, or run zolt INSTALL again"
    exit 1
  fi
  run_child "\"\$program\" \"/N\$node\" \"/P\$lord_arg\" $with_input"
  if ! cd "$lord_dir" 2>/dev/null; then
    say "LORD's directory $lord_dir does not exist or cannot be entered: run zolt INSTALL again with LORD's directory"
    exit 1
  fi
  # Only 1 is a launch; 0 is back to LORD, anything else a failure.
  [ "$code" -eq 1 ] || exit "$code"
  if [ ! -f "$batch" ]; then
    say "the hub ended with exit code $code and chose no IGM (ZOLT.LOG says why)"
    exit "$code"
  fi
  command=
  IFS= read -r command < "$batch" || :
  rm -f "$batch"
  command=${command%"$cr"}
  if [ -n "$command" ]; then
    run_on_line
  fi
  end_on_signal
  printf '.\r\n' > "$semaphore"
done
)sh";

}  // namespace

// Order matters in the pieces joined here: the settings come first, then the functions that report
// errors, then the check of the node number, then the names derived from it, and last the loop
// that uses them all.
std::string shell_loop_text(const ShellLoop& loop) {
  std::string s;
  // The system reads the interpreter from the first bytes of the script, so nothing may be put
  // before this piece.
  s += "#!/bin/sh\n";
  // From here to the blank line the text is shell comment for whoever opens the script. Each line
  // needs its own # and newline, or sh would run it as a command. It describes what kLoopBody does
  // and has to change along with it.
  s += "# ZOLT's loop for a Linux BBS, the counterpart of ZOLT.BAT. Run it where\n";
  s += "# LORD's entry for ZOLT runs ZOLT.BAT:\n";
  s += "#   zolt.sh <node> [<LORD's directory in DOS form>]\n";
  s += "# It runs the hub for the node. While the hub ends with exit code 1 and\n";
  s += "# leaves ZT<node>.BAT in LORD's directory, it runs the IGM the hub chose\n";
  s += "# (the batch's first line), creates ZT<node>.SEM and starts the hub again;\n";
  s += "# any other ending ends it, with the hub's exit code. ZOLT_RUN_IGM is the\n";
  s += "# command that runs an IGM's command line, given to it as one argument\n";
  s += "# (default: sh -c). The IGM gets the caller's line as its standard input\n";
  s += "# and output: the line ZOLT_COM<n> names, n being the COM port on line 9\n";
  s += "# of INFO.<node> (stdio: this script's own; fd:N: descriptor N, which stays\n";
  s += "# open as N too; a device path: the device; tcp: and connect: lines end\n";
  s += "# with the hub's run, so the IGM gets this script's own). However the loop\n";
  s += "# ends, it leaves no ZT<node>.BAT or ZT<node>.SEM behind. A hang-up or a\n";
  s += "# stop (SIGHUP, SIGINT, SIGTERM) sent to it is passed on at once to the hub\n";
  s += "# or to the IGM and the processes it started; the loop then ends as soon as\n";
  s += "# that has ended, with 128 + the signal's number.\n";
  s += "\n";
  // Nothing below may be split or expanded by accident: fixed separators,
  // no file-name patterns.
  s += "IFS=' \t\n'\n";
  // The loop body expands $run_igm without quotes to split it into words; without this setting a *
  // in it could turn into file names.
  s += "set -f\n";
  s += "\n";
  // The loop enters this directory and lord_dir in turn on every pass, each time starting from the
  // other, so both have to be absolute paths. A relative one would be looked up from a different
  // place on the second pass.
  s += "hub_dir=" + quoted(loop.hub_dir) + "\n";
  s += "lord_dir=" + quoted(loop.lord_dir) + "\n";
  s += "lord_dos=" + quoted(loop.lord_dos) + "\n";
  // The loop tests and starts this path after it has changed to hub_dir.
  s += "program=" + quoted(loop.program) + "\n";
  s += "ZOLT_DRIVES=" + quoted(loop.drives) + "\n";
  // The hub is a child process and sees only exported variables; the plain ones above stay private
  // to the script.
  s += "export ZOLT_DRIVES\n";
  if (loop.home.empty()) {
    // A ZOLT_HOME inherited from whatever started the script would otherwise reach the hub
    // although none was configured.
    s += "unset ZOLT_HOME\n";
  } else {
    s += "ZOLT_HOME=" + quoted(loop.home) + "\n";
    s += "export ZOLT_HOME\n";
  }
  s += "\n";
  // With no argument this is empty, which the check below refuses like any other bad number.
  s += "node=${1-}\n";
  // The functions have to be defined before the first call of say, just below. They read $node
  // when called, not when defined.
  s += kSayFunction;
  s += "case $node in\n";
  // Matches an empty value or one with any character that is not a digit, so 1a, -1 and "1 2" are
  // all refused.
  s += "  '' | *[!0-9]*)\n";
  // With node emptied, say logs "Node ?" instead of the refused text; the message itself still
  // shows the argument through ${1-}.
  s += "    node=\n";
  s += "    say \"the node number must be a decimal number, not '${1-}': usage: $0 <node> [<LORD's directory in DOS "
       "form>]\"\n";
  // The loop body has not set its EXIT trap yet, so this exit does not run the clean-up while the
  // batch and semaphore names are still unset.
  s += "    exit 2\n";
  s += "    ;;\n";
  s += "esac\n";
  s += "# The hub names its files with the node number as it reads it.\n";
  // Strips one leading zero per turn: 007 becomes 07, then 7. The pattern needs a character after
  // the zero, so 000 stops at 0 and never becomes empty.
  s += "while :; do\n";
  s += "  case $node in\n";
  s += "    0?*) node=${node#0} ;;\n";
  s += "    *) break ;;\n";
  s += "  esac\n";
  s += "done\n";
  // A missing or empty second argument falls back to the configured DOS form. The argument changes
  // only the hub's /P value; the loop still enters lord_dir and looks for the batch there.
  s += "lord_arg=${2:-$lord_dos}\n";
  // Expanded unquoted, this splits at blanks into a command and its options, so the default gives
  // sh and -c, followed by the IGM's command line as one argument. Quotes inside ZOLT_RUN_IGM do
  // not group words.
  s += "run_igm=${ZOLT_RUN_IGM:-sh -c}\n";
  // Derived only after the zeros are gone: an argument of 007 must lead to ZT7.BAT, the name the
  // loop waits for and the clean-up removes.
  s += "batch=ZT$node.BAT\n";
  s += "semaphore=ZT$node.SEM\n";
  // Command substitution drops trailing newlines but keeps a carriage return. The loop uses it to
  // cut the CR from DOS lines in the batch and the drop file.
  s += "cr=$(printf '\\r')\n";
  // Has to come last: its EXIT trap and its loop use the names set above, and the endless loop
  // leaves only through exit.
  s += kLoopBody;
  return s;
}

}  // namespace zolt
