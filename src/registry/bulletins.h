// The usage bulletin (every IGM record with its use count) and the top-ten
// bulletin (the ten most used IGMs), each written as plain text and with
// ANSI colours: ZOLTLOG1.ASC/.ANS and ZOLTLOG2.ASC/.ANS under the run's
// working names. Every file is written from scratch, lines ending in CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "registry/usage_file.h"

namespace zolt {

// Three colour letters (hexadecimal digits, either case; anything else is
// colour 0) for the head, the odd rows and the even rows of a bulletin's
// ANSI form: bright white, bright green, green.
inline constexpr std::string_view kDefaultBulletinColours = "FA2";

// The ANSI text of PC colour 0-15: "ESC[0m" and the foreground for 0-7,
// "ESC[1m" and the foreground of v - 8 for 8-15.
std::string ansi_colour(int value);

struct TopTenRank {
  uint16_t uses = 0;
  std::string title;
};

// Ranks 0 to 10. Rank 0 is a fixed guard (65000 uses, no title); ranks 1 to
// 10 are what select_top_ten found, an empty title marking a rank left
// empty.
inline constexpr int kTopTenRanks = 10;
using TopTen = std::array<TopTenRank, kTopTenRanks + 1>;

// The ranks from the records (1 to N, in file order). Rank r goes to the
// first record of the highest count that is positive, not above rank
// r - 1's count, and whose title is not empty and not already ranked:
// counts fall from rank to rank, ties go by file order, counts of 0 and
// above 65000 are left out, and a title is ranked once.
TopTen select_top_ten(std::span<const UsageRecord> records);

// Both forms of the usage bulletin and of the top-ten bulletin, plain
// first, from records 1 to N; `colours` are the bulletin's three colour
// letters. A bulletin file that holds what it is to hold already is not
// written again.
void write_usage_bulletin(std::span<const UsageRecord> records, std::string_view colours);
void write_topten_bulletin(std::span<const UsageRecord> records, std::string_view colours);

// Reads the usage file once (under its lock) and writes the usage
// bulletin, then the top-ten bulletin; without a usage file both have
// their heads and no rows. `pending_use`: the title of a launch whose use
// is counted only after the bulletins are written; they show it counted.
void write_bulletins(std::string_view usage_colours = kDefaultBulletinColours,
                     std::string_view topten_colours = kDefaultBulletinColours,
                     const std::optional<std::string>& pending_use = std::nullopt);

}  // namespace zolt
