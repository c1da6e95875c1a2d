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
