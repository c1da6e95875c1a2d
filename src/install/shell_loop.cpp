/*
 * Builds a shell script as one string: the set-up's paths go in as quoted assignments at the top,
 * and the rest is fixed text. In the script the node is checked first, then the traps are set,
 * then a loop runs the hub, takes the IGM's command line from the launch batch, runs it and
 * creates the semaphore before the next round. The script's functions use the loop's current
 * directory and variables set above them, so the order of the pieces matters.
 */
#include "install/shell_loop.h"

namespace zolt {

namespace {

// A value as one single-quoted shell word: nothing in it is expanded.
std::string quoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    // A quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
    // added and the word reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

std::string shell_loop_text(const ShellLoop& loop) {
  std::string s;
  s += "#!/bin/sh\n";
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
  s += "# stop (SIGHUP, SIGINT, SIGTERM) ends it once the program it runs has ended.\n";
  s += "\n";
  // Nothing below may be split or expanded by accident: fixed separators,
  // no file-name patterns.
  s += "IFS=' \t\n'\n";
  s += "set -f\n";
  s += "\n";
  s += "hub_dir=" + quoted(loop.hub_dir) + "\n";
  s += "lord_dir=" + quoted(loop.lord_dir) + "\n";
  s += "lord_dos=" + quoted(loop.lord_dos) + "\n";
  s += "program=" + quoted(loop.program) + "\n";
  s += "ZOLT_DRIVES=" + quoted(loop.drives) + "\n";
  s += "export ZOLT_DRIVES\n";
  // With no home given, a ZOLT_HOME inherited from the caller's environment is removed, so that it
  // cannot reach the hub.
  if (loop.home.empty()) {
    s += "unset ZOLT_HOME\n";
  } else {
    s += "ZOLT_HOME=" + quoted(loop.home) + "\n";
    s += "export ZOLT_HOME\n";
  }
  s += "\n";
  s += "node=${1-}\n";
  s += "case $node in\n";
  s += "  '' | *[!0-9]*)\n";
  s += "    echo \"usage: $0 <node> [<LORD's directory in DOS form>]\" >&2\n";
  s += "    exit 2\n";
  s += "    ;;\n";
  s += "esac\n";
  // The pattern 0?* needs a second character, so 007 becomes 7 while 00 stops at 0 and never
  // becomes empty.
  s += "# The hub names its files with the node number as it reads it.\n";
  s += "while :; do\n";
  s += "  case $node in\n";
  s += "    0?*) node=${node#0} ;;\n";
  s += "    *) break ;;\n";
  s += "  esac\n";
  s += "done\n";
  s += "lord_arg=${2:-$lord_dos}\n";
  s += "run_igm=${ZOLT_RUN_IGM:-sh -c}\n";
  s += "batch=ZT$node.BAT\n";
  s += "semaphore=ZT$node.SEM\n";
  // Command substitution strips only trailing newlines, so the carriage return survives here.
  s += "cr=$(printf '\\r')\n";
  s += "\n";
  s += "# The node's launch batch and semaphore belong to this loop: none is left\n";
  s += "# for the next caller on the node, whatever ends the loop.\n";
  s += "cleanup() {\n";
  s += "  rm -f \"$lord_dir/$batch\" \"$lord_dir/$semaphore\"\n";
  s += "}\n";
  s += "trap cleanup EXIT\n";
  s += "stop=\n";
  // The handler only sets a flag. The shell runs it after the current program ends, and the loop
  // tests the flag after the hub and after the IGM.
  s += "trap 'stop=1' HUP INT TERM\n";
  s += "\n";
  s += "# The COM port on line 9 of the node's drop file (0: a local visit).\n";
  s += "com_port() {\n";
  s += "  com=0\n";
  s += "  for info in \"INFO.$node\" \"info.$node\"; do\n";
  s += "    [ -f \"$info\" ] || continue\n";
  s += "    i=0\n";
  s += "    while IFS= read -r l; do\n";
  s += "      i=$((i + 1))\n";
  s += "      [ \"$i\" -lt 9 ] && continue\n";
  s += "      l=${l%\"$cr\"}\n";
  s += "      case $l in\n";
  s += "        [0-9] | [0-9][0-9] | [0-9][0-9][0-9])\n";
  // Leading zeros must go before the arithmetic below, where a value such as 08 would be read as
  // octal and rejected.
  s += "          while :; do\n";
  s += "            case $l in\n";
  s += "              0?*) l=${l#0} ;;\n";
  s += "              *) break ;;\n";
  s += "            esac\n";
  s += "          done\n";
  s += "          com=$l\n";
  s += "          ;;\n";
  s += "      esac\n";
  s += "      break\n";
  s += "    done < \"$info\"\n";
  s += "    break\n";
  s += "  done\n";
  s += "}\n";
  s += "\n";
  s += "# Runs the IGM's command line on the caller's line.\n";
  s += "run_on_line() {\n";
  s += "  com_port\n";
  s += "  line=stdio\n";
  s += "  if [ \"$com\" -gt 0 ]; then\n";
  // com holds only digits by now, so eval sees a plain variable name: port 2 reads ZOLT_COM2 and
  // falls back to /dev/ttyS1.
  s += "    eval \"line=\\${ZOLT_COM$com:-/dev/ttyS$((com - 1))}\"\n";
  s += "  fi\n";
  s += "  base=${line%%,*}\n";
  s += "  case $base in\n";
  s += "    fd:[0-9] | fd:[0-9][0-9] | fd:[0-9][0-9][0-9])\n";
  s += "      fd=${base#fd:}\n";
  s += "      $run_igm \"$1\" <&\"$fd\" >&\"$fd\"\n";
  s += "      ;;\n";
  s += "    /*)\n";
  // The device is opened once for reading and writing, and the output is then a duplicate of that
  // same descriptor.
  s += "      $run_igm \"$1\" <>\"$base\" >&0\n";
  s += "      ;;\n";
  // run_igm stays unquoted so that its default splits into sh and -c, while the quoted command
  // line remains one argument.
  s += "    *)\n";
  s += "      $run_igm \"$1\"\n";
  s += "      ;;\n";
  s += "  esac\n";
  s += "}\n";
  s += "\n";
  s += "while :; do\n";
  s += "  cd \"$hub_dir\" || exit 1\n";
  s += "  \"$program\" \"/N$node\" \"/P$lord_arg\"\n";
  // The exit code is saved at once, because the cd that follows overwrites $?.
  s += "  code=$?\n";
  s += "  cd \"$lord_dir\" || exit 1\n";
  s += "  [ -z \"$stop\" ] || exit \"$code\"\n";
  s += "  # Only 1 is a launch; 0 is back to LORD, anything else a failure.\n";
  s += "  [ \"$code\" -eq 1 ] || exit \"$code\"\n";
  s += "  if [ ! -f \"$batch\" ]; then\n";
  s += "    echo \"$0: the hub ended with exit code $code and chose no IGM\" >&2\n";
  s += "    exit \"$code\"\n";
  s += "  fi\n";
  s += "  command=\n";
  s += "  IFS= read -r command < \"$batch\" || :\n";
  // The batch is removed before its command runs. Otherwise a hub that next ends with 1 without
  // choosing would launch the same IGM again.
  s += "  rm -f \"$batch\"\n";
  s += "  command=${command%\"$cr\"}\n";
  s += "  if [ -n \"$command\" ]; then\n";
  s += "    run_on_line \"$command\"\n";
  s += "  fi\n";
  s += "  [ -z \"$stop\" ] || exit 0\n";
  s += "  printf '.\\r\\n' > \"$semaphore\"\n";
  s += "done\n";
  return s;
}

}  // namespace zolt
