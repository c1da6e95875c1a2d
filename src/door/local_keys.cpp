#include "door/local_keys.h"

#include "door/door_layer.h"
#include "door/door_state.h"
#include "platform/keyboard.h"
#include "platform/system.h"

namespace zolt {

namespace {

// As many as the keys a key wait keeps pending: a sysop who types on
// while the caller's line takes nothing fills the keyboard's own buffer.
constexpr size_t kMostAhead = 64;

LocalKeysAhead& keys_ahead() { return door_layer().local_keys; }

Keyboard& keyboard() { return *door_system().keyboard; }

}  // namespace

bool local_key_pressed() { return !keys_ahead().ahead.empty() || keyboard().key_pressed(); }

uint8_t read_local_key() {
  if (keys_ahead().ahead.empty()) return keyboard().read_key();
  const uint8_t k = keys_ahead().ahead.front();
  keys_ahead().ahead.pop_front();
  if (keys_ahead().ahead.empty()) keys_ahead().zero_last = false;
  return k;
}

bool local_keys_ended() { return keys_ahead().ahead.empty() && keyboard().exhausted(); }

int local_keys_wait_handle() { return keys_ahead().ahead.size() < kMostAhead ? keyboard().wait_handle() : -1; }

bool read_local_keys_ahead(const std::function<bool(uint8_t)>& act) {
  Keyboard& k = keyboard();
  bool acted = false;
  while (keys_ahead().ahead.size() < kMostAhead && k.key_pressed()) {
    const uint8_t b = k.read_key();
    const bool zero_before = keys_ahead().zero_last;
    if (zero_before) {
      // The held 0 and this scan code are one key again.
      keys_ahead().ahead.pop_back();
      keys_ahead().zero_last = false;
    } else if (b != 0) {
      keys_ahead().ahead.push_back(b);
      continue;
    } else if (!k.key_pressed()) {
      keys_ahead().ahead.push_back(0);
      keys_ahead().zero_last = true;
      continue;
    }
    const uint8_t scan_code = zero_before ? b : k.read_key();
    if (act(scan_code)) {
      acted = true;
    } else {
      keys_ahead().ahead.push_back(0);
      keys_ahead().ahead.push_back(scan_code);
    }
  }
  return acted;
}

}  // namespace zolt
