#include "platform/console/tty_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <langinfo.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/console/terminal_pump.h"
#include "platform/cp437.h"
#include "platform/line/line_signals.h"
#include "platform/standard_output.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace zolt {

namespace {

// PC colour number (0-7) to the curses colour of the same hue.
constexpr short kCursesHue[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Curses keys that arrive as DOS extended keys: 0 and this scan code.
struct ExtendedKey {
  int curses_key;
  uint8_t scan_code;
};
const ExtendedKey kExtendedKeys[] = {
    {KEY_F(1), scan::F1},
    {KEY_F(2), scan::F1 + 1},
    {KEY_F(3), scan::F1 + 2},
    {KEY_F(4), scan::F1 + 3},
    {KEY_F(5), scan::F1 + 4},
    {KEY_F(6), scan::F1 + 5},
    {KEY_F(7), scan::F1 + 6},
    {KEY_F(8), scan::F1 + 7},
    {KEY_F(9), scan::F1 + 8},
    {KEY_F(10), scan::F10},
    {KEY_UP, scan::Up},
    {KEY_DOWN, scan::Down},
    {KEY_LEFT, scan::Left},
    {KEY_RIGHT, scan::Right},
    {KEY_HOME, scan::Home},
    {KEY_END, scan::End},
    {KEY_PPAGE, scan::PgUp},
    {KEY_NPAGE, scan::PgDn},
    {KEY_IC, scan::Ins},
    {KEY_DC, scan::Del},
    // The keypad's corners where the terminal reports them apart.
    {KEY_A1, scan::Home},
    {KEY_A3, scan::PgUp},
    {KEY_C1, scan::End},
    {KEY_C3, scan::PgDn},
};

// Curses keys that arrive as one plain byte.
struct PlainKey {
  int curses_key;
  uint8_t byte;
};
const PlainKey kPlainKeys[] = {{KEY_ENTER, 13}, {KEY_BACKSPACE, 8}};

// Makes sure wide characters reach the terminal as UTF-8: the user's
// character type when it is UTF-8, else C.UTF-8. Only LC_CTYPE changes.
void use_utf8_ctype() {
  const char* set = std::setlocale(LC_CTYPE, "");
  if (set && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C");
}

}  // namespace

// The terminal as ncurses sees it: it sets the terminal up on a
// descriptor of the terminal itself (its modes, its size), and from then on
// the same descriptor is the pump's pipe, so that its output never holds
// the door (see terminal_pump.h). The terminal's modes are put back from
// the copy taken before ncurses started.
struct TtyConsole::Terminal {
  int fd = -1;
  FILE* in = nullptr;
  FILE* out = nullptr;
  SCREEN* screen = nullptr;
  std::unique_ptr<TerminalPump> pump;
  termios modes{};  // as the terminal was before ncurses started
  bool have_modes = false;
  uint64_t dropped = 0;    // what the pump dropped, once it is finished
  bool active = false;     // between newterm and endwin
  bool input_open = true;  // false once the terminal hung up
  bool colour = false;
  int foregrounds = 8;  // 16 when the terminal has bright colours

  ~Terminal() { close(nullptr); }

  static constexpr int kFinishDrainMs = 2000;

  // Leaves ncurses and gives the terminal its modes back; `text` follows
  // on its normal screen. The pump then gets a moment to hand the rest on.
  void close(const std::string* text) {
    if (screen) {
      if (active) {
        set_term(screen);
        endwin();
        active = false;
      }
      if (have_modes) tcsetattr(fd, TCSANOW, &modes);
      if (text && out) {
        std::fwrite(text->data(), 1, text->size(), out);
        std::fflush(out);
      }
      delscreen(screen);
      screen = nullptr;
    }
    if (out) std::fclose(out);
    out = nullptr;
    if (pump) {
      pump->finish(kFinishDrainMs);
      dropped = pump->dropped();
    }
    pump.reset();
    if (in) std::fclose(in);
    in = nullptr;
  }

  // The terminal's size, when it tells it.
  bool size(int& rows, int& cols) const {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    cols = ws.ws_col;
    return true;
  }

  short pair_of(int fg, int bg) const { return static_cast<short>(bg * foregrounds + fg); }

  void setup_colours() {
    if (!has_colors() || start_color() == ERR) return;
    foregrounds = COLORS >= 16 ? 16 : 8;
    if (COLOR_PAIRS < 8 * foregrounds) foregrounds = 8;
    if (COLOR_PAIRS < 64) return;
    // Pair 0 cannot be redefined; it is the one for black on black.
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < foregrounds; ++fg) {
        if (fg == 0 && bg == 0) continue;
        short f = static_cast<short>(kCursesHue[fg & 7] + (fg & 8));
        init_pair(pair_of(fg, bg), f, kCursesHue[bg]);
      }
    colour = true;
  }
};

std::unique_ptr<TtyConsole> TtyConsole::open(const TtyOptions& options) {
  if (options.term.empty() || options.term == "dumb") return nullptr;
  auto t = std::make_unique<Terminal>();
  t->fd = ::open(options.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t->fd < 0) return nullptr;
  if (!isatty(t->fd)) {
    ::close(t->fd);
    return nullptr;
  }
  int out_fd = fcntl(t->fd, F_DUPFD_CLOEXEC, 0);
  t->in = fdopen(t->fd, "r");
  t->out = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
  if (!t->in || !t->out) {
    if (!t->in) ::close(t->fd);
    if (!t->out && out_fd >= 0) ::close(out_fd);
    return nullptr;
  }
  use_utf8_ctype();
  t->have_modes = tcgetattr(t->fd, &t->modes) == 0;
  t->screen = newterm(options.term.c_str(), t->out, t->in);
  if (!t->screen) return nullptr;
  set_term(t->screen);
  t->active = true;
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // The terminal's modes are set (ncurses has written nothing yet); what it
  // writes from now on goes through the pump.
  t->pump = TerminalPump::start(t->fd, out_fd);
  if (!t->pump) return nullptr;
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // A lone ESC is a key of its own (it leaves the chat); a short delay tells
  // it from the start of a function key's sequence.
  set_escdelay(25);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  t->setup_colours();
  return std::unique_ptr<TtyConsole>(new TtyConsole(std::move(t), options));
}

TtyConsole::TtyConsole(std::unique_ptr<Terminal> t, const TtyOptions& options)
    : term_(std::move(t)), options_(options) {}

TtyConsole::~TtyConsole() { close_terminal(nullptr, false); }

void TtyConsole::close_terminal(const TextScreen* last, bool print_text) {
  if (!term_) return;
  std::string text;
  if (print_text && last)
    for (const std::string& row : screen_text_rows(*last)) text += row + '\n';
  term_->close(print_text && last ? &text : nullptr);
  pump_dropped_ = term_->dropped;
  term_.reset();
}

bool TtyConsole::wait_output_taken(int limit_ms) { return term_ && term_->pump && term_->pump->wait_taken(limit_ms); }

uint64_t TtyConsole::dropped_output() const {
  const uint64_t lines = lines_out_ ? lines_out_->dropped() : 0;
  return lines + (term_ && term_->pump ? term_->pump->dropped() : pump_dropped_);
}

// After the terminal lost output it shows something else than was drawn:
// any escape sequence cut short is cancelled (CAN, ECMA-48), both ends
// agree on the normal attributes again, the keypad and cursor modes are
// sent again, and the whole screen is sent.
void TtyConsole::resync_after_loss() {
  static const char kCancel = 0x18;
  if (::write(fileno(term_->out), &kCancel, 1) < 0) return;
  vidattr(A_BOLD);
  vidattr(A_NORMAL);
  // The keypad's mode may have been lost too: sent again.
  keypad(stdscr, FALSE);
  keypad(stdscr, TRUE);
  clearok(curscr, TRUE);
  cursor_mode_ = -1;
  drawn_ = false;
}

void TtyConsole::draw(const TextScreen& screen) {
  set_term(term_->screen);
  int rows = std::min(kScreenRows, LINES);
  int cols = std::min(kScreenCols, COLS);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = screen.at(c, r);
      int fg = cell.attr & 0x0F;
      int bg = (cell.attr >> 4) & 0x07;
      attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
      short pair = 0;
      if (term_->colour) {
        if (fg >= term_->foregrounds) {
          attrs |= A_BOLD;
          fg &= 7;
        }
        pair = term_->pair_of(fg, bg);
      } else {
        if (bg != 0) attrs |= A_REVERSE;
        if (fg & 8) attrs |= A_BOLD;
      }
      wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), 0};
      cchar_t cc;
      setcchar(&cc, glyph, attrs, pair, nullptr);
      // The bottom-right cell reports an error (the cursor cannot move past
      // it) but is drawn.
      mvwadd_wch(stdscr, r - 1, c - 1, &cc);
    }
  }
  int col = screen.cursor_col(), row = screen.cursor_row();
  bool shown = screen.cursor_visible() && col <= cols && row <= rows;
  // A cursor that starts near the top of the cell is the block form.
  int mode = !shown ? 0 : (((screen.cursor_shape() >> 8) & 0x1F) < 4 ? 2 : 1);
  if (mode != cursor_mode_) {
    if (curs_set(mode) == ERR && mode == 2) curs_set(1);
    cursor_mode_ = mode;
  }
  if (shown) wmove(stdscr, row - 1, col - 1);
  wnoutrefresh(stdscr);
  doupdate();
  drawn_ = true;
  drawn_generation_ = screen.generation();
  last_draw_ = std::chrono::steady_clock::now();
}

void TtyConsole::present(const TextScreen& screen, bool urgent) {
  if (!term_ || !term_->active) return;
  if (term_->pump->redraw_wanted()) {
    set_term(term_->screen);
    resync_after_loss();
    urgent = true;
  }
  if (drawn_ && screen.generation() == drawn_generation_) return;
  if (!urgent && drawn_ && std::chrono::steady_clock::now() - last_draw_ < kRedrawInterval) return;
  draw(screen);
}

void TtyConsole::stdout_line(std::string_view line) {
  if (!options_.stdout_lines || isatty(1)) return;
  std::string s(line);
  s += '\n';
  if (!lines_out_) lines_out_ = std::make_unique<LocalOutput>(1);
  lines_out_->write(s);
}

void TtyConsole::bell(int, int) {
  if (!term_ || !term_->active) return;
  set_term(term_->screen);
  beep();
}

void TtyConsole::finish(const TextScreen& last, bool print_text) { close_terminal(&last, print_text); }

// Moves every key the terminal has now into the queue, in DOS form.
void TtyConsole::take_keys() {
  if (!term_ || !term_->active || !term_->input_open || !gate_.due()) return;
  pollfd p{term_->fd, POLLIN, 0};
  int ready = poll(&p, 1, 0);
  if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    // The terminal went away: stop reading (and waking on) it.
    term_->input_open = false;
    return;
  }
  set_term(term_->screen);
  for (;;) {
    wint_t k = 0;
    int r = wget_wch(stdscr, &k);
    if (r == ERR) return;
    if (r == KEY_CODE_YES) {
      if (k == KEY_RESIZE) {
        // ncurses cannot ask the pipe for the size; the terminal tells it.
        int rows = 0, cols = 0;
        if (term_->size(rows, cols)) resize_term(rows, cols);
        drawn_ = false;  // redraw everything at the new size
        clearok(curscr, TRUE);
        continue;
      }
      for (const ExtendedKey& e : kExtendedKeys)
        if (static_cast<int>(k) == e.curses_key) {
          keys_.push_back(0);
          keys_.push_back(e.scan_code);
        }
      for (const PlainKey& e : kPlainKeys)
        if (static_cast<int>(k) == e.curses_key) keys_.push_back(e.byte);
      continue;
    }
    if (k == 0) {
      // Ctrl-@: the PC reports it as an extended key.
      keys_.push_back(0);
      keys_.push_back(3);
    } else if (k == 127) {
      keys_.push_back(8);  // terminals send DEL for Backspace
    } else if (k < 0x80) {
      keys_.push_back(static_cast<uint8_t>(k));
    } else {
      int b = unicode_to_cp437(static_cast<char32_t>(k));
      if (b >= 0x80) keys_.push_back(static_cast<uint8_t>(b));
    }
  }
}

bool TtyConsole::key_pressed() {
  if (keys_.empty()) take_keys();
  return !keys_.empty();
}

uint8_t TtyConsole::read_key() {
  if (keys_.empty()) take_keys();
  if (keys_.empty()) return 0;
  uint8_t k = keys_.front();
  keys_.pop_front();
  return k;
}

bool TtyConsole::exhausted() const {
  return keys_.empty() && (!term_ || !term_->active || !term_->input_open || hangup_signal_received());
}

int TtyConsole::wait_handle() const { return term_ && term_->active && term_->input_open ? term_->fd : -1; }

}  // namespace zolt
