// DOS names as text: letter case, separators, wildcards, the 8.3 form and
// the drive map's written form. Nothing here looks at the system's files.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

// Drive letters to system directories.
using DriveMap = std::map<char, std::string>;

// One byte in upper case: a-z become A-Z, everything else stays.
constexpr char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// One byte in lower case: A-Z become a-z, everything else stays.
constexpr char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// A name with a-z upper-cased.
std::string upper_name(std::string_view s);
// "\" and "/" both separate components.
bool is_separator(char c);
bool has_wildcard(const std::vector<std::string>& parts);
// A name or a pattern as the 11 characters of its 8.3 form, blank-padded;
// "*" fills the rest of its part with "?".
std::array<char, 11> eleven_char_form(std::string_view s);

// "C=/srv/bbs;D=/mnt/games" (the form of ZOLT_DRIVES). Entries are
// separated by ";"; blanks around them are ignored; an entry that is not
// a letter, "=" and a non-empty path is skipped.
DriveMap parse_drive_map(std::string_view text);
// What is wrong with a drive map's text, naming the first entry that
// parse_drive_map would skip or that gives a letter again, and how to write
// it; empty when every entry is a letter, "=" and an absolute directory.
// Empty entries (";;", a trailing ";") are allowed.
std::string drive_map_problem(std::string_view text);

// DOS wildcard matching of one name against one pattern, both split into
// an 8-character name and a 3-character extension: "*" fills the rest of
// its part with "?", "?" matches any character or the blank padding, and
// letters compare without case. So "*.*" matches everything and "*"
// matches only names without an extension.
bool wildcard_match(std::string_view pattern, std::string_view name);
// True for a system name that is a valid 8.3 name: one to eight name
// characters, at most one dot followed by one to three extension
// characters, printable ASCII without blanks and without the characters
// " * + , . / : ; < = > ? [ \ ] |.
bool valid_short_name(std::string_view system_name);

}  // namespace zolt
