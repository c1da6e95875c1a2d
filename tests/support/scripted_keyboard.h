// A local keyboard a test types on: the keys come out in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/keyboard.h"

namespace zolt {

// Keys typed by a test, in order.
class ScriptedKeyboard final : public Keyboard {
 public:
  void type(std::string_view keys) {
    for (char c : keys) keys_.push_back(static_cast<uint8_t>(c));
  }
  void type_extended(uint8_t scan_code) {
    keys_.push_back(0);
    keys_.push_back(scan_code);
  }
  bool key_pressed() override { return !keys_.empty(); }
  uint8_t read_key() override {
    if (keys_.empty()) return 0;
    uint8_t k = keys_.front();
    keys_.pop_front();
    return k;
  }
  size_t remaining() const { return keys_.size(); }
  // From now on the keyboard counts as ended once its keys are used up.
  void end_when_empty() { ends_ = true; }
  bool exhausted() const override { return ends_ && keys_.empty(); }

 private:
  std::deque<uint8_t> keys_;
  bool ends_ = false;
};

}  // namespace zolt
