// The caller's terminal keys as escape sequences (ECMA-48): a CSI (ESC [,
// parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte
// 0x40-0x7E) or an SS3 (ESC O and its byte) is one key press. Only the four
// cursor keys have a meaning to the door; every other sequence (function
// keys, editing keys, Shift-Tab, bracketed-paste markers) is one key that
// gives nothing.
#pragma once

#include <cstdint>

namespace zolt {

// The byte classes of a sequence after its introducer.
enum class SequenceByte { Parameter, Final, Foreign };
SequenceByte sequence_byte_class(uint8_t b);

// The introducer byte after ESC that opens a sequence ("[" or "O").
bool opens_sequence(uint8_t b);

// The scan code a sequence with this introducer and final byte gives, with
// or without parameters (modifiers) before the final; 0 for a sequence that
// gives no key.
uint8_t sequence_scan_code(uint8_t introducer, uint8_t final_byte, bool has_parameters);

}  // namespace zolt
