#include "platform/line/filter_output.h"

#include <algorithm>

namespace zolt {

namespace {

// Protocol answers are a few bytes each; this much room is made once.
constexpr size_t kWaitingReserve = 256;

}  // namespace

FilterOutput::FilterOutput() { waiting_.reserve(kWaitingReserve); }

void FilterOutput::queue(std::span<const uint8_t> bytes) {
  if (empty()) {
    waiting_.clear();
    head_ = 0;
  }
  waiting_.insert(waiting_.end(), bytes.begin(), bytes.end());
}

bool FilterOutput::flush(Connection& line) {
  while (!empty()) {
    size_t n = line.write_some(std::span<const uint8_t>(waiting_).subspan(head_));
    if (n == 0) return false;
    head_ += n;
  }
  waiting_.clear();
  head_ = 0;
  return true;
}

size_t FilterOutput::send(Connection& line, std::span<const uint8_t> form, std::span<const uint16_t> ends) {
  size_t sent = line.write_some(form);
  if (sent >= form.size()) return ends.size();
  // The caller bytes whose form began within what went out are taken; the
  // rest of a form cut in two waits.
  size_t taken = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), sent) - ends.begin());
  size_t begin = taken == 0 ? 0 : ends[taken - 1];
  if (taken < ends.size() && begin < sent) {
    queue(form.subspan(sent, ends[taken] - sent));
    ++taken;
  }
  return taken;
}

}  // namespace zolt
