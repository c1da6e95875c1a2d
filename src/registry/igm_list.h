// The IGM lists. LORD keeps its installed IGMs in 3RDPARTY.DAT; the hub
// leaves LORD only the first few entries (normally its own) and keeps every
// other entry in its own list 3RDPARTY.ZLT, which the main menu shows nine
// entries a page.
//
// Both files are CR LF text lines, classified by their first character: ";"
// is a comment, a backquote begins a title line (which ends an entry), any
// other character begins a command line ("*" stands for the node number).
// An empty line is neither a command nor a title and is skipped like a
// comment. Only the first 80 characters of a command or title are used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolt {

inline constexpr int kIgmSlotCount = 9;
inline constexpr std::size_t kIgmTextLimit = 80;
// The hub's keep setting is 1..9 entries, so at most 18 lines stay with LORD.
inline constexpr int kMaxKeepEntries = 9;

struct IgmSlot {
  std::string command;  // at most 80 characters
  std::string title;    // at most 80; empty for an empty slot
};

// The run's view of the hub's list; everything starts empty or 0.
struct IgmList {
  std::array<IgmSlot, kIgmSlotCount> igm_slots;  // slot n is igm_slots[n - 1]
  uint16_t slots_shown = 0;                      // filled slots of the current page
  bool more_places = false;                      // once set, stays set for the run
  int32_t zlt_lines = 0;                         // lines of 3RDPARTY.ZLT
  int32_t zlt_entry_lines = 0;                   // its command and title lines
  int32_t page_start = 0;                        // lines read by earlier pages
  int32_t page_entry_lines = 0;                  // command and title lines read by earlier pages
  bool page_ready = false;                       // the slots hold the page the next showing shows
};

IgmList& igm_list();

// The bytes of a list file with the lines added at its end, as append_line
// adds them: over the first Ctrl-Z within the last 128 bytes, else at the
// end, after a line break should the last line lack one.
std::string list_text_with_lines(std::string text, const std::vector<std::string>& lines);
// Back to the start of a run (tests).
void reset_igm_list();

// State 15: moves the entries of LORD's list below the first `keep_entries`
// entries (two lines each) into the hub's list, rewrites LORD's list with
// the kept lines, and counts the hub's list and reads its first page.
// Comments, empty lines and lines holding "ZOLT" below the kept lines are
// dropped. Returns `next_state`, or 0 after show_major_error when LORD has
// no list.
//
// The nodes of a board may start at the same moment: LORD's list is looked
// at only under its lock, a shared one while the step only looks; a move
// (or a journal to finish) lets that go and takes LORD's list's lock
// exclusively, and the hub's list's, looking again under them. The move is recorded in the journal
// ZOLT.JNL before either list changes and each list is replaced whole, so a
// kill at any moment leaves every entry exactly once between the two
// lists; the next start finishes a move that was cut short. A missing hub
// list counts as an empty one.
uint16_t rebalance_igm_list(int keep_entries, uint16_t next_state);

// Fills the slots with the next page of the hub's list (up to nine entries),
// starting again at the top after the last page; sets slots_shown and, when
// the list is longer than one page, more_places. A missing hub list changes
// nothing. rebalance_igm_list reads the first page with its count, and
// the first showing takes that page; each later page reads the list from
// its top up to the page's last title, one line at a time, so that a long
// list costs no more memory than a short one.
void next_igm_page();

// The screen for a missing LORD list; waits 1.5 seconds and returns 0.
uint16_t show_major_error();

}  // namespace zolt
