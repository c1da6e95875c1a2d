// The sysop's keyboard as the door reads it: keys read ahead while output
// waited for the caller's line come first, in the order typed, then the
// keyboard itself. A wait for the line reads the keyboard so that the
// sysop's function keys act at once (call_guards.h); every other key is
// kept here for the key wait that would have read it.
#pragma once

#include <cstdint>
#include <functional>

namespace zolt {

bool local_key_pressed();
// The next key byte; only called after local_key_pressed() said yes.
uint8_t read_local_key();
// True once no local key can ever come.
bool local_keys_ended();

// The keyboard's handle while keys may still be read ahead, else -1 (a wait
// must not wake for keys it will not read).
int local_keys_wait_handle();
// Reads what the keyboard has now. An extended key (0 and its scan code)
// whose scan code `act` takes is gone once `act` has run; every other key
// is kept. A 0 whose scan code has not come yet is kept and joined with
// its scan code at the next read. True when `act` took a key.
bool read_local_keys_ahead(const std::function<bool(uint8_t)>& act);

}  // namespace zolt
