#include "door/caller_keys.h"

#include "platform/keyboard.h"

namespace zolt {

namespace {

struct SequenceKey {
  uint8_t introducer;
  uint8_t final_byte;
  uint8_t scan_code;
};

// ESC [ A and ESC O A (cursor keys in normal and application mode), each
// with or without modifier parameters (ESC [ 1 ; 5 A). A lower-case final
// without parameters is taken as the upper-case one, as the terminals that
// send it for a shifted cursor key (ESC [ a) mean it; with parameters it is
// another sequence (ESC [ ? 1 ; 2 c, a terminal's answer to an enquiry).
constexpr SequenceKey kSequenceKeys[] = {
    {'[', 'A', scan::Up}, {'[', 'B', scan::Down}, {'[', 'C', scan::Right}, {'[', 'D', scan::Left},
    {'O', 'A', scan::Up}, {'O', 'B', scan::Down}, {'O', 'C', scan::Right}, {'O', 'D', scan::Left},
};

uint8_t upper(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b; }

}  // namespace

SequenceByte sequence_byte_class(uint8_t b) {
  if (b >= 0x20 && b <= 0x3F) return SequenceByte::Parameter;
  if (b >= 0x40 && b <= 0x7E) return SequenceByte::Final;
  return SequenceByte::Foreign;
}

bool opens_sequence(uint8_t b) { return b == '[' || b == 'O'; }

uint8_t sequence_scan_code(uint8_t introducer, uint8_t final_byte, bool has_parameters) {
  const uint8_t f = has_parameters ? final_byte : upper(final_byte);
  for (const SequenceKey& k : kSequenceKeys)
    if (k.introducer == introducer && k.final_byte == f) return k.scan_code;
  return 0;
}

}  // namespace zolt
