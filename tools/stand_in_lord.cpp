/*
 * Turns a player and a DOS command list into what one IGM run needs, then tells what the run
 * changed. The command goes from entry_command through with_node to shell_command, which uses
 * system_path to place the program under the drive map. The name from player_name goes into
 * drop_file_text, whose output is the "before" side of drop_file_changes. Nothing here runs a
 * command or writes a file, though the path lookups do read directories. No state is kept between
 * calls, and a failed lookup comes back as an empty string.
 */
#include "stand_in_lord.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace zolt::lord {

namespace {

constexpr size_t kRecord = 236;
// drop_file_text must write this many lines, in the order of kLineNames, or the reports name the
// wrong line.
constexpr int kLines = 14;

const char* const kLineNames[kLines] = {"player record", "graphics",   "RIP",         "FAIRY",     "minutes left",
                                        "name",          "first name", "last name",   "COM port",  "caller's rate",
                                        "port rate",     "driver",     "status text", "clean mode"};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Ends at the DOS end-of-file character 0x1A. Text after the last LF counts as a line only if
// there is some, so "a\r\nb" gives two lines and "a\r\n" gives one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;
  for (char c : text) {
    if (c == '\x1a') break;
    if (c == '\n') {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      lines.push_back(current);
      current.clear();
      open = false;
      continue;
    }
    current += c;
    open = true;
  }
  if (open) lines.push_back(current);
  return lines;
}

// LORD's colour codes (a backquote and one character) taken out of a name.
std::string without_codes(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // A backquote at the very end has no code after it and is kept.
    if (name[i] == '`' && i + 1 < name.size()) {
      ++i;
      continue;
    }
    out += name[i];
  }
  return out;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string current;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!current.empty()) words.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(current);
  return words;
}

// The entry of `dir` whose name is `name` without regard to case.
std::filesystem::path find_name(const std::filesystem::path& dir, const std::string& name) {
  std::error_code ec;
  // An exact match wins, since a case-sensitive directory can hold several spellings.
  if (std::filesystem::exists(dir / name, ec)) return dir / name;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (upper(e.path().filename().string()) == upper(name)) return e.path();
  // With no match the name is kept as given, so a returned path need not exist.
  return dir / name;
}

}  // namespace

std::string shell_word(const std::string& word) {
  std::string out = "'";
  // A quote inside the word closes the string, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string drop_file_text(const Player& p) {
  const std::string plain = without_codes(p.name);
  const size_t blank = plain.find(' ');
  const std::string first = plain.substr(0, blank);
  // Everything after the first blank is the last name: "Seth Able Jr" gives "Seth" and "Able Jr".
  const std::string last = blank == std::string::npos ? "" : plain.substr(blank + 1);
  const std::string rate = p.comport ? "38400" : "0";
  return crlf_lines({std::to_string(p.record), std::to_string(p.graphics_code), "RIP NO", "FAIRY NO",
                     std::to_string(p.minutes), p.name, first, last, std::to_string(p.comport), rate, rate, "FOSSIL",
                     "Playing LORD", "CLEAN MODE ON"});
}

std::string player_name(const std::string& player_file, int record) {
  if (record < 0) return {};
  const size_t at = static_cast<size_t>(record) * kRecord;
  // The whole record must be there: record 2 starts at byte 472 and needs a file of at least 708
  // bytes.
  if (at + kRecord > player_file.size()) return {};
  const size_t n = std::min<size_t>(static_cast<unsigned char>(player_file[at]), 20);
  return player_file.substr(at + 1, n);
}

std::string entry_command(const std::string& list_text, std::optional<int> number) {
  std::string command;
  int entry = 0;
  for (const std::string& line : lines_of(list_text)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] != '`') {
      // Of several command lines before a title, the last one counts.
      command = line.substr(0, 80);
      continue;
    }
    ++entry;  // a title line ends an entry
    // Commands are returned only on reaching their title line, so one with no title after it is
    // never found.
    if (number ? entry == *number : upper(command).find("ZOLT.BAT") != std::string::npos) return command;
    command.clear();
  }
  return {};
}

std::string with_node(const std::string& command, int node) {
  std::string out;
  for (char c : command) out += c == '*' ? std::to_string(node) : std::string(1, c);
  return out;
}

std::string system_path(const std::string& dos_path, const std::string& drives) {
  if (dos_path.size() < 2 || dos_path[1] != ':') return {};
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
  std::string root;
  size_t start = 0;
  while (start <= drives.size()) {
    size_t semi = drives.find(';', start);
    std::string entry = drives.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    // A later mapping of the same drive replaces an earlier one; "C=" with no path is skipped.
    if (entry.size() >= 3 && entry[1] == '=' && std::toupper(static_cast<unsigned char>(entry[0])) == drive)
      root = entry.substr(2);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  if (root.empty()) return {};
  std::filesystem::path p(root);
  std::string name;
  // Runs one step past the end so that the last name is added too. Doubled backslashes give empty
  // names, which are skipped.
  for (size_t i = 2; i <= dos_path.size(); ++i) {
    if (i == dos_path.size() || dos_path[i] == '\\') {
      if (!name.empty()) p = find_name(p, name);
      name.clear();
    } else {
      name += dos_path[i];
    }
  }
  return p.string();
}

std::string shell_command(const std::string& dos_command, const std::string& drives, std::string& error) {
  const std::vector<std::string> words = words_of(dos_command);
  if (words.empty()) {
    error = "the entry has no command";
    return {};
  }
  std::string program = system_path(words[0], drives);
  if (program.empty()) {
    error = words[0] + ": its drive is not in the drive map (" + drives + ")";
    return {};
  }
  std::error_code ec;
  std::string command;
  if (upper(program).ends_with(".BAT")) {
    const std::filesystem::path loop = std::filesystem::path(program).parent_path() / "zolt.sh";
    if (!std::filesystem::exists(loop, ec)) {
      error = program + ": no shell loop zolt.sh beside it (run zolt INSTALL)";
      return {};
    }
    // Naming sh means the loop file needs no execute permission.
    command = "sh " + shell_word(loop.string());
  } else {
    command = shell_word(program);
  }
  for (size_t i = 1; i < words.size(); ++i) command += " " + shell_word(words[i]);
  return command;
}

std::vector<std::string> drop_file_changes(const std::string& before, const std::string& after) {
  std::vector<std::string> a = lines_of(before), b = lines_of(after);
  a.resize(kLines);
  // Taken before the resize, which would make a missing line look like an empty one.
  const size_t written = b.size();
  b.resize(kLines);
  std::vector<std::string> out;
  std::string same;
  for (int i = 0; i < kLines; ++i) {
    const size_t n = static_cast<size_t>(i);
    // An empty last name equals the padding, so without the second test its missing line would
    // pass as unchanged.
    if (a[n] == b[n] && n < written) {
      same += (same.empty() ? "" : " ") + std::to_string(i + 1);
      continue;
    }
    out.push_back("line " + std::to_string(i + 1) + " (" + kLineNames[i] + "): " + a[n] + " -> " +
                  (n < written ? b[n] : "(missing)"));
  }
  out.push_back(same.empty() ? "no line unchanged" : "unchanged: lines " + same);
  return out;
}

}  // namespace zolt::lord
