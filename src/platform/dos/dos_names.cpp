#include "platform/dos/dos_names.h"

#include <cstring>

namespace zolt {

std::string upper_name(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_char(c);
  return out;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_wildcard(const std::vector<std::string>& parts) {
  for (const std::string& p : parts)
    if (p.find_first_of("*?") != std::string::npos) return true;
  return false;
}

std::array<char, 11> eleven_char_form(std::string_view s) {
  std::array<char, 11> out;
  out.fill(' ');
  size_t dot = s.find('.');
  std::string_view base = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  ext = ext.substr(0, ext.find('.'));
  auto fill_part = [&out](size_t offset, size_t width, std::string_view part) {
    for (size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) out[offset + j] = '?';
        return;
      }
      out[offset + i] = upper_char(part[i]);
    }
  };
  fill_part(0, 8, base);
  fill_part(8, 3, ext);
  return out;
}

DriveMap parse_drive_map(std::string_view text) {
  DriveMap map;
  while (!text.empty()) {
    size_t semi = text.find(';');
    std::string_view entry = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (entry.size() < 3 || entry[1] != '=') continue;
    char d = upper_char(entry[0]);
    if (d < 'A' || d > 'Z') continue;
    map[d] = std::string(entry.substr(2));
  }
  return map;
}

namespace {

// The entry with its blanks around it taken off.
std::string_view trimmed_entry(std::string_view entry) {
  while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
  while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
  return entry;
}

// What is wrong with one entry, or empty.
std::string entry_problem(std::string_view entry) {
  const std::string quoted = "\"" + std::string(entry) + "\"";
  const size_t eq = entry.find('=');
  const char d = entry.empty() ? '\0' : upper_char(entry[0]);
  const bool letter = d >= 'A' && d <= 'Z';
  if (eq == std::string_view::npos) {
    if (letter && entry.size() >= 2 && entry[1] == ':')
      return "the entry " + quoted + " has \":\" where \"=\" belongs: write " + std::string(1, d) + "=" +
             std::string(entry.substr(2));
    if (letter && entry.size() == 1)
      return "the entry " + quoted + " names no directory: write " + std::string(1, d) + "=/path or leave it out";
    return "the entry " + quoted + " is not a drive letter, \"=\" and a directory (such as C=/srv/bbs)";
  }
  if (eq != 1 || !letter)
    return "the entry " + quoted + " does not begin with a drive letter A to Z and \"=\" (such as C=/srv/bbs)";
  const std::string_view dir = entry.substr(2);
  if (dir.empty()) return "the entry " + quoted + " names no directory: write " + std::string(1, d) + "=/path";
  if (dir.front() != '/')
    return "the directory of the entry " + quoted + " is not an absolute path: it must begin with /";
  return "";
}

}  // namespace

std::string drive_map_problem(std::string_view text) {
  std::map<char, std::string> seen;
  while (!text.empty()) {
    const size_t semi = text.find(';');
    const std::string_view entry = trimmed_entry(text.substr(0, semi));
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    if (entry.empty()) continue;
    if (std::string problem = entry_problem(entry); !problem.empty()) return problem;
    const char d = upper_char(entry[0]);
    if (auto it = seen.find(d); it != seen.end())
      return "drive " + std::string(1, d) + ": is given twice (\"" + it->second + "\" and \"" + std::string(entry) +
             "\"): keep one";
    seen[d] = std::string(entry);
  }
  return "";
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::array<char, 11> p = eleven_char_form(pattern);
  std::array<char, 11> n = eleven_char_form(name);
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

bool valid_short_name(std::string_view system_name) {
  size_t dot = system_name.find('.');
  std::string_view base = system_name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    std::string_view ext = system_name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  }
  for (char c : system_name) {
    auto u = static_cast<unsigned char>(c);
    if (c == '.') continue;
    if (u <= 0x20 || u >= 0x7F) return false;
    if (std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) return false;
  }
  return true;
}

}  // namespace zolt
