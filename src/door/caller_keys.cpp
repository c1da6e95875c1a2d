#include "door/caller_keys.h"

#include <cstddef>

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

// The reader's byte classes. The introducers "[" and "O" are final bytes
// inside a sequence.
enum class ByteClass : uint8_t { Esc, Introducer, Parameter, Final, Foreign };
constexpr size_t kByteClasses = 5;

ByteClass byte_class(uint8_t b) {
  if (b == key::Esc) return ByteClass::Esc;
  if (b == '[' || b == 'O') return ByteClass::Introducer;
  if (b >= 0x20 && b <= 0x3F) return ByteClass::Parameter;
  if (b >= 0x40 && b <= 0x7E) return ByteClass::Final;
  return ByteClass::Foreign;
}

enum class Action : uint8_t {
  Emit,       // the byte is the key (an ESC before it is dropped; an open sequence is abandoned)
  Begin,      // ESC: a new sequence (an open one abandoned, a lone ESC replaced: an Alt key's ESC ESC [ A is one key)
  Open,       // the introducer after ESC
  Parameter,  // a parameter or intermediate byte
  Finish,     // the final byte: the sequence's key, if any
  Swallow,    // a byte of a sequence past its longest
  End,        // the final byte of a sequence past its longest: no key
};

using State = CallerKeyReader::State;
constexpr size_t kStates = 5;

// What each byte does in each state; columns in ByteClass order.
constexpr Action kActions[kStates][kByteClasses] = {
    // Esc, Introducer, Parameter, Final, Foreign
    {Action::Begin, Action::Emit, Action::Emit, Action::Emit, Action::Emit},           // Ground
    {Action::Begin, Action::Open, Action::Emit, Action::Emit, Action::Emit},           // Escape
    {Action::Begin, Action::Finish, Action::Parameter, Action::Finish, Action::Emit},  // Introduced
    {Action::Begin, Action::Finish, Action::Parameter, Action::Finish, Action::Emit},  // Parameters
    {Action::Begin, Action::End, Action::Swallow, Action::End, Action::Emit},          // Overlong
};

// Per state: the wait for the next byte (clock ticks) and what a time-out
// gives: ESC for a lone ESC or ESC and its introducer, nothing for a
// sequence cut off.
struct StateWait {
  int32_t ticks;
  CallerKeyResult on_time_out;
};
constexpr StateWait kWaits[kStates] = {
    {0, CallerKeyResult::NoKey},  // Ground: no sequence to wait for
    {2, CallerKeyResult::Key},    // Escape
    {5, CallerKeyResult::Key},    // Introduced
    {5, CallerKeyResult::NoKey},  // Parameters
    {5, CallerKeyResult::NoKey},  // Overlong
};

}  // namespace

uint8_t sequence_scan_code(uint8_t introducer, uint8_t final_byte, bool has_parameters) {
  const uint8_t f = has_parameters ? final_byte : upper(final_byte);
  for (const SequenceKey& k : kSequenceKeys)
    if (k.introducer == introducer && k.final_byte == f) return k.scan_code;
  return 0;
}

int32_t CallerKeyReader::wait_ticks() const { return kWaits[static_cast<size_t>(state_)].ticks; }

bool CallerKeyReader::time_out_gives_key() const {
  return kWaits[static_cast<size_t>(state_)].on_time_out == CallerKeyResult::Key;
}

CallerKeyReader::Step CallerKeyReader::take(uint8_t b) {
  const State was = state_;
  state_ = State::Ground;
  switch (kActions[static_cast<size_t>(was)][static_cast<size_t>(byte_class(b))]) {
    case Action::Emit:
      return {CallerKeyResult::Key, b};
    case Action::Begin:
      state_ = State::Escape;
      length_ = 1;
      return {CallerKeyResult::More, 0};
    case Action::Open:
      state_ = State::Introduced;
      introducer_ = b;
      length_ = 2;
      return {CallerKeyResult::More, 0};
    case Action::Parameter:
      // Past this, the final byte would make the sequence longer than the
      // longest kept.
      state_ = ++length_ >= kLongestSequence ? State::Overlong : State::Parameters;
      return {CallerKeyResult::More, 0};
    case Action::Finish: {
      const uint8_t scan_code = sequence_scan_code(introducer_, b, was == State::Parameters);
      if (scan_code == 0) return {CallerKeyResult::NoKey, 0};
      return {CallerKeyResult::CursorKey, scan_code};
    }
    case Action::Swallow:
      state_ = State::Overlong;
      return {CallerKeyResult::More, 0};
    case Action::End:
      return {CallerKeyResult::NoKey, 0};
  }
  return {CallerKeyResult::NoKey, 0};
}

CallerKeyReader::Step CallerKeyReader::time_out() {
  const CallerKeyResult result = kWaits[static_cast<size_t>(state_)].on_time_out;
  state_ = State::Ground;
  return {result, result == CallerKeyResult::Key ? static_cast<uint8_t>(key::Esc) : uint8_t{0}};
}

}  // namespace zolt
