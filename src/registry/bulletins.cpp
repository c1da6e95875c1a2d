#include "registry/bulletins.h"

#include <string_view>
#include <vector>

#include "door/control_output.h"
#include "registry/working_files.h"
#include "util/file_replace.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

constexpr uint16_t kTopTenGuard = 65000;
constexpr int kRuleColour = 10;

// The colour texts of one form of a bulletin; all empty in the plain form.
struct Colouring {
  std::string screen_start;
  std::string head;
  std::string odd_row;
  std::string even_row;
  std::string rule;

  const std::string& row(int64_t number) const { return number % 2 != 0 ? odd_row : even_row; }
};

Colouring plain_colouring() { return {}; }

Colouring ansi_colouring(std::string_view letters) {
  auto letter = [&](size_t i) { return ansi_colour(hex_digit_value(i < letters.size() ? letters[i] : '0')); };
  return {"\x1b[2J", letter(0), letter(1), letter(2), ansi_colour(kRuleColour)};
}

// 77 characters: "-=" 38 times, then "-".
std::string rule_text() {
  std::string rule;
  for (int i = 0; i < 38; ++i) rule += "-=";
  return rule + "-";
}

std::string right_aligned(int64_t number, int width) {
  return pad_left(int_to_text(static_cast<int32_t>(number)), ' ', width);
}

// The whole bulletin replaces the old one in one step, under its lock: a
// reader (the information menu of another node, the BBS) sees the old
// bulletin or the new one, never part of one. A bulletin that shows
// what it showed already is left as it is, so that the nodes' exits after
// visits without a launch write and flush nothing. A bulletin is made
// from the usage file again at every run's end: its bytes are flushed,
// its directory is not (after a power cut the old bulletin or the new one
// is there, whole).
void write_bulletin_file(const std::string& name, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += cut_text(line) + "\r\n";
  update_file_locked(name, text, Durability::BytesOnly);
}

std::vector<std::string> usage_lines(std::span<const UsageRecord> records, const Colouring& c) {
  std::vector<std::string> lines = {c.screen_start, c.head + "  ZOLT's IGMs usage.", c.rule + rule_text(),
                                    c.head + "  Uses   IGM"};
  for (size_t i = 0; i < records.size(); ++i) {
    auto number = static_cast<int64_t>(i + 1);
    lines.push_back(c.row(number) + right_aligned(records[i].uses, 6) + "   " + records[i].title);
  }
  return lines;
}

std::vector<std::string> topten_lines(const TopTen& ranks, const Colouring& c) {
  std::vector<std::string> lines = {c.screen_start, c.head + "  ZOLT's Top Ten IGMs.", c.rule + rule_text(),
                                    c.head + "  #    Uses IGM"};
  for (int r = 1; r <= kTopTenRanks; ++r) {
    const TopTenRank& rank = ranks[static_cast<size_t>(r)];
    if (rank.title.empty()) continue;
    lines.push_back(c.row(r) + " " + right_aligned(r, 2) + ". " + right_aligned(rank.uses, 6) + " " + rank.title);
  }
  return lines;
}

bool ranked(const TopTen& ranks, const std::string& title) {
  for (const TopTenRank& rank : ranks)
    if (rank.title == title) return true;
  return false;
}

}  // namespace

std::string ansi_colour(int value) {
  if (value >= 8) return "\x1b[1m" + std::string(ansi_foreground_text(value - 8));
  return "\x1b[0m" + std::string(ansi_foreground_text(value));
}

TopTen select_top_ten(std::span<const UsageRecord> records) {
  TopTen ranks;
  ranks[0].uses = kTopTenGuard;
  for (size_t r = 1; r < ranks.size(); ++r) {
    for (const UsageRecord& record : records) {
      // Strictly more than the holder, so the first of equal counts keeps
      // the rank; not above the rank before; a title is ranked once (and
      // the guard's empty title keeps empty titles out).
      if (ranks[r].uses < record.uses && record.uses <= ranks[r - 1].uses && !ranked(ranks, record.title))
        ranks[r] = TopTenRank{record.uses, record.title};
    }
  }
  return ranks;
}

void write_usage_bulletin(std::span<const UsageRecord> records, std::string_view colours) {
  const WorkingFiles& w = working_files();
  write_bulletin_file(w.usage_plain, usage_lines(records, plain_colouring()));
  write_bulletin_file(w.usage_ansi, usage_lines(records, ansi_colouring(colours)));
}

void write_topten_bulletin(std::span<const UsageRecord> records, std::string_view colours) {
  const TopTen ranks = select_top_ten(records);
  const WorkingFiles& w = working_files();
  write_bulletin_file(w.top_ten_plain, topten_lines(ranks, plain_colouring()));
  write_bulletin_file(w.top_ten_ansi, topten_lines(ranks, ansi_colouring(colours)));
}

void write_bulletins(std::string_view usage_colours, std::string_view topten_colours,
                     const std::optional<std::string>& pending_use) {
  // The file is read once, under its lock; the bulletins are written from
  // that copy with the lock already given back.
  // Without a usage file (a board before its first launch) the bulletins
  // have no rows, so the information menu shows empty tables.
  std::vector<UsageRecord> records = read_usage_records().value_or(std::vector<UsageRecord>{});
  if (pending_use) records = with_use_counted(std::move(records), *pending_use);
  write_usage_bulletin(records, usage_colours);
  write_topten_bulletin(records, topten_colours);
}

}  // namespace zolt
