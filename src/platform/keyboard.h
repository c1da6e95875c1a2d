// The local keyboard in DOS terms: one byte per key; an extended key
// (function and cursor keys) is a 0 followed by its scan code.
#pragma once

#include <cstdint>
#include <string_view>

namespace zolt {

// The key bytes the program acts on.
namespace key {
inline constexpr char CtrlC = 3, Backspace = 8, Tab = 9, Enter = 13, CtrlQ = 17, CtrlS = 19, CtrlW = 23, CtrlY = 25,
                      Esc = 27;
}  // namespace key

// The scan codes that follow the 0 of an extended key.
namespace scan {
inline constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68;
inline constexpr uint8_t Up = 72, Down = 80, Left = 75, Right = 77;
inline constexpr uint8_t Home = 71, End = 79, PgUp = 73, PgDn = 81, Ins = 82, Del = 83;
}  // namespace scan

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool key_pressed() = 0;
  // The next key byte; only called after key_pressed() said yes.
  virtual uint8_t read_key() = 0;
  // A system descriptor that becomes readable when a key may be waiting, or -1.
  virtual int wait_handle() const { return -1; }
  // True once no key can ever come (input ended, or there is none).
  virtual bool exhausted() const { return false; }
  // The door has just slept on wait_handle() or for a time slice: a keyboard
  // that looks at its input only now and then looks again at the next
  // key_pressed().
  virtual void woke() {}
};

// A keyboard nobody types on.
class NoKeyboard final : public Keyboard {
 public:
  bool key_pressed() override { return false; }
  uint8_t read_key() override { return 0; }
};

}  // namespace zolt
