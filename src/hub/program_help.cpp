/*
 * Answers what a sysop can ask without starting the hub, from fixed texts. program_main hands the
 * parameters to convention_answer before it installs signal handlers or opens a console; a text
 * that comes back goes to standard output, and an empty result lets the run go on. The usage line
 * takes another path: refuse_option writes it to standard error after naming an unknown option.
 * Each call returns a new string and no state is kept.
 */
#include "hub/program_help.h"

#include <string_view>

namespace zolt {

namespace {

constexpr const char* kHelp = R"(Usage:
  zolt /N<node> /P<LORD's directory> [switches]      a player's visit
  zolt INSTALL | UPGRADE [MULTI] | UNINSTALL | EDIT  the sysop's commands
  zolt                                               the DOS usage screen
  zolt --help | --version

ZOLT is an in-game module (IGM) of LORD that becomes a hub for other IGMs.
LORD (or the BBS) runs zolt.sh <node>, the loop that INSTALL writes; it runs
zolt and, while zolt hands over to an IGM, the IGM, then zolt again.

Door switches ("/" or "-", a letter, a value; the value may not be empty):
  /N<node>     node number: names LORD's drop file INFO.<node> and ZT<node>.BAT
  /P<dir>      LORD's directory (DOS form such as C:\LORD, under ZOLT_DRIVES)
  /B<rate>     locked port rate          /D<1-4> port driver kind
  /C<n>        COM port (line 9 of INFO.<node> sets it again)
  /I<n>        interrupt line
  /K<secs>     keyboard time-out         /W<min> most minutes on (1-1440)
  /L<file>     door log file (default ZOLT.LOG in the hub's directory; a bare
               /L does nothing: the log cannot be turned off)
  /G<file>     node configuration file (default NODE<node>.CFG)
  /M1 /R1      Max or RIP graphics       /Q1     no status line
  /S<first_last> sysop's name            /X<name> BBS name   /T<type> BBS type
  /F /J /O /Z<dir>                       accepted for older set-ups
Hub switches:
  /H<1-9>      entries that stay in LORD's own IGM list (default 1)
  /1<abc> /2<abc>  colour letters (hexadecimal) of the usage and top-ten
               bulletins' ANSI forms: head, odd rows, even rows (default FA2)
  /A<dir>      directory of the bulletins (default the hub's directory)

Keywords (any case):
  INSTALL      take over LORD's IGM list, register ZOLT in it, write ZOLT.BAT
               and zolt.sh and the empty bulletins
  UPGRADE      install over an older release's files (LOGGER.DAT, ZOL-T.BAT)
  MULTI        with INSTALL or UPGRADE: a multiple copy, LORD's list stays
  UNINSTALL    give LORD its IGM list back and remove the loops
  EDIT         edit the usage file ZOLT.DAT

Environment:
  ZOLT_DRIVES  drive letters for Linux directories, e.g. C=/srv/bbs;D=/mnt/games
               (default: C: is the root directory /)
  ZOLT_HOME    the hub's own directory (default: the executable's directory,
               or the working one when that is /usr/bin or another system one)
  ZOLT_CONSOLE tty (the sysop's screen drawn with ncurses) or none (the screen's
               text streamed to standard output; sysop keys from standard input)
  ZOLT_COM<n>  the line behind COM n, n being the COM port on line 9 of
               INFO.<node>: stdio | tcp:HOST:PORT | connect:HOST:PORT | fd:N |
               a device path, with options ,telnet ,utf8 ,nodcd
               (default /dev/ttyS<n-1>)
  ZOLT_RUN_IGM for zolt.sh: what runs an IGM's command line (default sh -c)

Files (in the hub's directory unless named otherwise):
  3RDPARTY.ZLT the hub's IGM list     ZOLT.DAT    use counts
  ZOLT.LOG     activity and door log  ZOLT.BAT, zolt.sh  the loops
  ZOLTLOG1.ASC/.ANS, ZOLTLOG2.ASC/.ANS  usage and top-ten bulletins (/A)
  ZOLT.JNL     the journal of a move between the IGM lists (a kill's is finished
               by the next run); the nodes lock the shared files themselves
  In LORD's directory: 3RDPARTY.DAT (LORD's IGM list), PLAYER.DAT,
  INFO.<node> (LORD's drop file), ZT<node>.BAT and ZT<node>.SEM (a launch)

Exit codes:
  0  back to LORD (also after a fatal stop or a run-time error of a door run)
  1  an IGM was chosen: run ZT<node>.BAT, then start zolt again
  2  a run-time error before a door run began, or an unknown --option
  3  a sysop's command not carried out (left blank, input ended, stopped)
  4  a sysop's command refused an answer
  5  a sysop's command found nothing there to work on

Examples:
  export ZOLT_HOME=/srv/bbs/ZOLT ZOLT_DRIVES='C=/srv/bbs'
  zolt INSTALL                      install into LORD (asks for its directory)
  printf 'C:\\LORD\rN' | ZOLT_CONSOLE=none zolt INSTALL   the same, scripted
  ZOLT_COM1=stdio,telnet zolt.sh 1  a caller on standard I/O speaking telnet
  ZOLT_COM1=tcp:*:2323 zolt.sh 1    wait for one caller on TCP port 2323

The manual page zolt(1) and docs/SYSOP.md tell more.
)";

}  // namespace

std::string version_text() {
  // The version is wrapped in std::string because a literal and a char pointer cannot be added.
  // The text ends its own last line, as the help text does.
  return "zolt " + std::string(kProgramVersion) + "\nAn IGM hub for LORD: pathways to many other places.\n";
}

std::string help_text() { return kHelp; }

// Carries no newline at its end, unlike the two texts above, since it goes to
// write_standard_error_line as a single line. Its forms repeat the head of kHelp, so a new keyword
// belongs in both.
std::string usage_line() {
  return "usage: zolt /N<node> /P<LORD's directory> [switches] | INSTALL | UPGRADE [MULTI] | UNINSTALL | EDIT"
         " | --help | --version";
}

std::optional<std::string> convention_answer(const std::vector<std::string>& args) {
  // Must come before front(), which is undefined on an empty vector; a run without parameters goes
  // on to the DOS usage screen.
  if (args.empty()) return std::nullopt;
  // Only the first parameter counts: "/N1 --help" gives no answer here. The view points into args,
  // which outlives it.
  const std::string_view first = args.front();
  // Whole parameters are compared, case included, so -H3 still reaches the hub as its /H switch.
  if (first == "--help" || first == "-h" || first == "-?" || first == "/?") return help_text();
  if (first == "--version" || first == "-V") return version_text();
  return std::nullopt;
}

}  // namespace zolt
