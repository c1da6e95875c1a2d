#include "platform/line/utf8_filter.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/cp437.h"
#include "platform/line/connection_filter.h"

namespace zolt {

namespace {

// ---- Output: a UTF-8 form for every byte -----------------------------------

struct Form {
  uint8_t length = 0;
  std::array<uint8_t, 3> bytes{};  // every code page 437 glyph is in the BMP
};

using FormTable = std::array<Form, 256>;

FormTable build_forms() {
  FormTable table{};
  for (int b = 0; b < 256; ++b) {
    Form& form = table[static_cast<size_t>(b)];
    if (b < 0x80) {  // ASCII, the control bytes and 0x7F go as they are
      form.length = 1;
      form.bytes[0] = static_cast<uint8_t>(b);
      continue;
    }
    std::string utf8 = utf8_encode(cp437_to_unicode(static_cast<uint8_t>(b)));
    form.length = static_cast<uint8_t>(utf8.size());
    for (size_t i = 0; i < utf8.size() && i < form.bytes.size(); ++i) form.bytes[i] = static_cast<uint8_t>(utf8[i]);
  }
  return table;
}

const FormTable& forms() {
  static const FormTable table = build_forms();
  return table;
}

// ---- Input: a UTF-8 decoder as a state machine ------------------------------

// Byte classes. Continuation bytes are split where the second byte of a
// sequence is restricted (no overlong forms, no surrogates, nothing past
// U+10FFFF).
enum Class : uint8_t {
  kAscii,    // 00-7F
  kCont80,   // 80-8F
  kCont90,   // 90-9F
  kContA0,   // A0-BF
  kLead2,    // C2-DF
  kLeadE0,   // E0
  kLead3,    // E1-EC, EE-EF
  kLeadED,   // ED
  kLeadF0,   // F0
  kLead4,    // F1-F3
  kLeadF4,   // F4
  kInvalid,  // C0, C1, F5-FF
  kClassCount
};

struct ClassRange {
  uint8_t first;
  uint8_t last;
  uint8_t byte_class;
};

constexpr ClassRange kClassRanges[] = {
    {0x00, 0x7F, kAscii},  {0x80, 0x8F, kCont80}, {0x90, 0x9F, kCont90}, {0xA0, 0xBF, kContA0},  {0xC0, 0xC1, kInvalid},
    {0xC2, 0xDF, kLead2},  {0xE0, 0xE0, kLeadE0}, {0xE1, 0xEC, kLead3},  {0xED, 0xED, kLeadED},  {0xEE, 0xEF, kLead3},
    {0xF0, 0xF0, kLeadF0}, {0xF1, 0xF3, kLead4},  {0xF4, 0xF4, kLeadF4}, {0xF5, 0xFF, kInvalid},
};

constexpr std::array<uint8_t, 256> build_classes() {
  std::array<uint8_t, 256> c{};
  for (const ClassRange& r : kClassRanges) {
    for (int b = r.first; b <= r.last; ++b) c[static_cast<size_t>(b)] = r.byte_class;
  }
  return c;
}

constexpr std::array<uint8_t, 256> kClasses = build_classes();

// States: which bytes the sequence still needs.
enum State : uint8_t {
  kStart,
  kNeed1,
  kNeed2,
  kNeed3,
  kAfterE0,  // then A0-BF
  kAfterED,  // then 80-9F
  kAfterF0,  // then 90-BF
  kAfterF4,  // then 80-8F
  kStateCount,
  kDone = kStateCount,  // a character is complete
  kBad,                 // the sequence is broken
};

constexpr uint8_t D = kDone, X = kBad;
constexpr uint8_t kNext[kStateCount][kClassCount] = {
    // Columns by class: Ascii, Cont80, Cont90, ContA0, Lead2, LeadE0, Lead3, LeadED, LeadF0, Lead4, LeadF4, Invalid.
    /*Start*/ {D, X, X, X, kNeed1, kAfterE0, kNeed2, kAfterED, kAfterF0, kNeed3, kAfterF4, X},
    /*Need1*/ {X, D, D, D, X, X, X, X, X, X, X, X},
    /*Need2*/ {X, kNeed1, kNeed1, kNeed1, X, X, X, X, X, X, X, X},
    /*Need3*/ {X, kNeed2, kNeed2, kNeed2, X, X, X, X, X, X, X, X},
    /*AftE0*/ {X, X, X, kNeed1, X, X, X, X, X, X, X, X},
    /*AftED*/ {X, kNeed1, kNeed1, X, X, X, X, X, X, X, X, X},
    /*AftF0*/ {X, X, kNeed2, kNeed2, X, X, X, X, X, X, X, X},
    /*AftF4*/ {X, kNeed2, X, X, X, X, X, X, X, X, X, X},
};

// The payload bits of a first byte, by class.
constexpr uint8_t kLeadBits[kClassCount] = {0x7F, 0, 0, 0, 0x1F, 0x0F, 0x0F, 0x0F, 0x07, 0x07, 0x07, 0};

constexpr uint8_t kUnknown = '?';

// Raw bytes taken from the line per read.
constexpr size_t kRawRead = 4096;
// Bytes one read may go through without finishing a character.
constexpr size_t kPartialPerRead = 64;

class Utf8Connection final : public ConnectionFilter {
 public:
  explicit Utf8Connection(std::unique_ptr<Connection> line) : ConnectionFilter(std::move(line)), forms_(forms()) {}

  // Every character out stands for a sequence that began in this read,
  // except one that a held sequence may add (a '?' when it breaks), so at
  // most one character overflows `into`; it waits for the next read.
  size_t read_some(std::span<uint8_t> into) override {
    if (into.empty()) return 0;
    into_ = into;
    produced_ = 0;
    if (carry_ >= 0) {
      into[produced_++] = static_cast<uint8_t>(carry_);
      carry_ = -1;
    }
    // The first bytes of a character give nothing yet: read on while the
    // line has more, so 0 means nothing is there now.
    const size_t want = std::min(into.size() - produced_, raw_.size());
    for (size_t consumed = 0; want > 0 && consumed < kPartialPerRead;) {
      size_t n = line_->read_some(std::span<uint8_t>(raw_.data(), want));
      consumed += n;
      for (size_t i = 0; i < n; ++i) decode(raw_[i]);
      if (produced_ > 0 || n < want) break;
    }
    into_ = {};
    return produced_;
  }

  size_t write_some(std::span<const uint8_t> bytes) override {
    return out_.write(*line_, bytes, [this](auto in, auto form, auto ends) { return encode(in, form, ends); });
  }

 private:
  size_t encode(std::span<const uint8_t> in, std::span<uint8_t> form, std::span<uint16_t> ends) const {
    size_t end = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const Form& f = forms_[in[i]];
      for (uint8_t k = 0; k < f.length; ++k) form[end++] = f.bytes[k];
      ends[i] = static_cast<uint16_t>(end);
    }
    return end;
  }

  void decode(uint8_t b) {
    uint8_t k = kClasses[b];
    uint8_t next = kNext[state_][k];
    if (next == kBad) {
      bool held = state_ != kStart;
      state_ = kStart;
      emit(kUnknown);
      if (held) decode(b);  // the byte that broke a sequence may begin the next
      return;
    }
    code_ = state_ == kStart ? (b & kLeadBits[k]) : ((code_ << 6) | (b & 0x3F));
    if (next == kDone) {
      state_ = kStart;
      int cp437 = unicode_to_cp437(code_);
      emit(cp437 < 0 ? kUnknown : static_cast<uint8_t>(cp437));
      return;
    }
    state_ = next;
  }

  void emit(uint8_t b) {
    if (produced_ < into_.size()) {
      into_[produced_++] = b;
    } else {
      carry_ = b;
    }
  }

  const FormTable& forms_;
  std::array<uint8_t, kRawRead> raw_{};
  std::span<uint8_t> into_;
  size_t produced_ = 0;
  int carry_ = -1;  // a character that did not fit the last read
  uint8_t state_ = kStart;
  char32_t code_ = 0;
};

}  // namespace

std::unique_ptr<Connection> with_utf8(std::unique_ptr<Connection> line) {
  return std::make_unique<Utf8Connection>(std::move(line));
}

}  // namespace zolt
