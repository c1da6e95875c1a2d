#include "door/local_keys.h"

#include <deque>

#include "door/door_state.h"
#include "platform/keyboard.h"
#include "platform/system.h"

namespace zolt {

namespace {

// As many as the keys a key wait keeps pending: a sysop who types on
// while the caller's line takes nothing fills the keyboard's own buffer.
constexpr size_t kMostAhead = 64;

struct LocalKeys {
  std::deque<uint8_t> ahead;
  bool zero_last = false;  // the last key ahead is a 0 without its scan code
};

LocalKeys g_keys;

Keyboard& keyboard() { return *door_system().keyboard; }

}  // namespace

void reset_local_keys() { g_keys = LocalKeys{}; }

bool local_key_pressed() { return !g_keys.ahead.empty() || keyboard().key_pressed(); }

uint8_t read_local_key() {
  if (g_keys.ahead.empty()) return keyboard().read_key();
  const uint8_t k = g_keys.ahead.front();
  g_keys.ahead.pop_front();
  if (g_keys.ahead.empty()) g_keys.zero_last = false;
  return k;
}

bool local_keys_ended() { return g_keys.ahead.empty() && keyboard().exhausted(); }

int local_keys_wait_handle() { return g_keys.ahead.size() < kMostAhead ? keyboard().wait_handle() : -1; }

bool read_local_keys_ahead(const std::function<bool(uint8_t)>& act) {
  Keyboard& k = keyboard();
  bool acted = false;
  while (g_keys.ahead.size() < kMostAhead && k.key_pressed()) {
    const uint8_t b = k.read_key();
    const bool zero_before = g_keys.zero_last;
    if (zero_before) {
      // The held 0 and this scan code are one key again.
      g_keys.ahead.pop_back();
      g_keys.zero_last = false;
    } else if (b != 0) {
      g_keys.ahead.push_back(b);
      continue;
    } else if (!k.key_pressed()) {
      g_keys.ahead.push_back(0);
      g_keys.zero_last = true;
      continue;
    }
    const uint8_t scan_code = zero_before ? b : k.read_key();
    if (act(scan_code)) {
      acted = true;
    } else {
      g_keys.ahead.push_back(0);
      g_keys.ahead.push_back(scan_code);
    }
  }
  return acted;
}

}  // namespace zolt
