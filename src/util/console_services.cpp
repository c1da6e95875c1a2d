/*
 * Puts an idle door to sleep until something needs it, and passes cursor, border and single-cell
 * requests on to the local text screen. A key wait calls idle_tick, which leads to
 * give_time_slice; that gathers the keyboard's handle and those of the wake sources and waits on
 * them through the system's clock. Flags and counters sit in the util layer's record beside the
 * wake sources, so resetting the services leaves the sources registered. Without a system or a
 * screen the writes do nothing and the reads give defaults.
 */
#include "util/console_services.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "platform/text_screen.h"
#include "util/shared_utilities.h"
#include "util/util_layer.h"

namespace zolt {

namespace {

ConsoleServices& services() { return util_layer().services; }

constexpr int kSliceEvery = 50;
constexpr int kIdleWrap = 250;

const char* const kMultitaskerNames[] = {"", "OS/2", "DV", "WIN"};

TextScreen* screen() { return util_system_set() ? util_system().screen : nullptr; }

}  // namespace

ConsoleServices& console_services() { return services(); }

void reset_console_services() { services() = ConsoleServices{}; }

void init_console_services() { services().video_segment = is_mono() ? 0xB000 : 0xB800; }

void detect_multitasker() { services().multitasker_kind = kNoMultitasker; }

std::string multitasker_name() {
  uint8_t k = services().multitasker_kind;
  return k < std::size(kMultitaskerNames) ? kMultitaskerNames[k] : "";
}

void give_time_slice(int ms) {
  if (!util_system_set()) return;
  System& h = util_system();
  if (h.front && h.screen) h.front->present(*h.screen, true);
  if (!h.clock) return;
  static std::vector<int> handles;  // kept between slices: no allocation per wait
  handles.clear();
  if (h.keyboard) {
    int k = h.keyboard->wait_handle();
    if (k >= 0) handles.push_back(k);
  }
  for (const WakeSource& s : util_layer().wake_sources) {
    // The handle is asked for before `busy`: the serial layer's source sends its queued output
    // while giving its handle, so `busy` is asked after that sending.
    int fd = s.handle ? s.handle() : -1;
    if (fd >= 0) handles.push_back(fd);
    if (s.busy && s.busy()) ms = std::min(ms, kTimeSliceMs);
  }
  // A wait of 0 or less, from a deadline already past, becomes 1 ms.
  h.clock->wait(std::max(ms, 1), handles);
  if (h.keyboard) h.keyboard->woke();
}

void idle_tick(int slice_ms) {
  ++services().idle_count;
  // With a multitasker set, slices fall on counts 50, 100, 150, 200 and 250. The wrap to 0 comes
  // after the slice at 250, so the spacing stays even.
  if (services().multitasker_kind == kNoMultitasker || services().idle_count % kSliceEvery == 0)
    give_time_slice(slice_ms);
  if (services().idle_count >= kIdleWrap) services().idle_count = 0;
}

bool is_mono() { return false; }

void screen_put(int column, int row, uint8_t character, uint8_t foreground, uint8_t background) {
  if (TextScreen* s = screen())
    s->put(column, row, Cell{character, static_cast<uint8_t>(background * 16 + foreground)});
}

uint16_t read_cursor_shape() {
  TextScreen* s = screen();
  return s ? s->cursor_shape() : kDefaultCursorShape;
}

void write_cursor_shape(uint16_t shape) {
  if (TextScreen* s = screen()) s->set_cursor_shape(shape);
}

void show_cursor(bool shown) {
  if (shown == services().cursor_shown) return;
  services().cursor_shown = shown;
  write_cursor_shape(shown ? services().cursor_shape : kHiddenCursorShape);
}

void write_border_colour(uint8_t colour) {
  if (TextScreen* s = screen()) s->set_border(colour);
}

uint8_t read_border_colour() {
  TextScreen* s = screen();
  return s ? s->border() : 0;
}

CursorPosition cursor_position() {
  TextScreen* s = screen();
  if (!s) return {1, 1};
  return {s->where_x(), s->where_y()};
}

int add_wake_source(std::function<int()> source, std::function<bool()> busy) {
  // Ids count up and are not taken back on removal, so an old id does not match a newer source.
  int id = util_layer().next_wake_id++;
  util_layer().wake_sources.push_back(WakeSource{id, std::move(source), std::move(busy)});
  return id;
}

void remove_wake_source(int id) {
  std::erase_if(util_layer().wake_sources, [id](const WakeSource& s) { return s.id == id; });
}

void clear_wake_sources() { util_layer().wake_sources.clear(); }

}  // namespace zolt
