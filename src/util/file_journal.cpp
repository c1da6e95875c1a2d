#include "util/file_journal.h"

#include <cstdint>

#include "util/file_helpers.h"
#include "util/file_replace.h"

namespace zolt {

namespace {

constexpr std::string_view kMagic = "ZOLT file journal 1";
constexpr std::string_view kEnd = "end ";
constexpr std::string_view kAbsent = "-";

// 64-bit FNV-1a.
uint64_t hash_of(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string hex(uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 0xF];
  return s;
}

std::optional<std::string> contents(const std::string& name) {
  if (!file_exists(name)) return std::nullopt;
  std::vector<uint8_t> bytes = read_raw_file(name);
  return std::string(bytes.begin(), bytes.end());
}

std::string state_of(const std::optional<std::string>& bytes) { return bytes ? hex(hash_of(*bytes)) : std::string(kAbsent); }

struct Entry {
  std::string name;
  std::string before;  // state_of what the file held when the journal was written
  std::string after;   // state_of what it is to hold
  std::optional<std::string> bytes;  // the new bytes, when the journal records them
};

// name LF before LF after LF (length | "-") LF bytes LF
std::string encode(const std::vector<Entry>& entries) {
  std::string s = std::string(kMagic) + "\n" + std::to_string(entries.size()) + "\n";
  for (const Entry& e : entries) {
    s += e.name + "\n" + e.before + "\n" + e.after + "\n";
    s += (e.bytes ? std::to_string(e.bytes->size()) : std::string(kAbsent)) + "\n";
    if (e.bytes) s += *e.bytes;
    s += "\n";
  }
  return s + std::string(kEnd) + hex(hash_of(s)) + "\n";
}

// Reads a field up to the next LF.
bool field(std::string_view& rest, std::string& out) {
  size_t lf = rest.find('\n');
  if (lf == std::string_view::npos) return false;
  out = std::string(rest.substr(0, lf));
  rest.remove_prefix(lf + 1);
  return true;
}

bool number(const std::string& text, size_t& out) {
  if (text.empty() || text.size() > 12) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

// The entries of a journal that is whole; nullopt for anything else.
std::optional<std::vector<Entry>> decode(std::string_view text) {
  size_t end = text.rfind(kEnd);
  if (end == std::string_view::npos || text.substr(end) != std::string(kEnd) + hex(hash_of(text.substr(0, end))) + "\n")
    return std::nullopt;
  std::string_view rest = text.substr(0, end);
  std::string line;
  size_t count = 0;
  if (!field(rest, line) || line != kMagic || !field(rest, line) || !number(line, count) || count == 0)
    return std::nullopt;
  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i) {
    Entry e;
    std::string length;
    if (!field(rest, e.name) || !field(rest, e.before) || !field(rest, e.after) || !field(rest, length))
      return std::nullopt;
    if (length != kAbsent) {
      size_t n = 0;
      if (!number(length, n) || rest.size() < n) return std::nullopt;
      e.bytes = std::string(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    if (rest.empty() || rest.front() != '\n') return std::nullopt;
    rest.remove_prefix(1);
    entries.push_back(std::move(e));
  }
  if (!rest.empty()) return std::nullopt;
  return entries;
}

void put(const std::string& name, const std::optional<std::string>& bytes) {
  if (bytes)
    replace_file(name, *bytes);
  else
    delete_file(name);
}

// A later file of an interrupted change, from the journal's bytes.
void finish(const Entry& e) {
  const std::string state = state_of(contents(e.name));
  if (state == e.after || state != e.before) return;  // done already, or not ours to change
  if (e.bytes || e.after == kAbsent) put(e.name, e.bytes);
}

}  // namespace

void change_files_together(std::string_view journal_name, const std::vector<FileChange>& changes) {
  if (changes.empty()) return;
  const std::string journal(journal_name);
  std::vector<std::optional<std::string>> old;
  std::vector<Entry> entries;
  for (size_t i = 0; i < changes.size(); ++i) {
    old.push_back(changes[i].now ? changes[i].now : contents(changes[i].name));
    Entry e{changes[i].name, state_of(old.back()), state_of(changes[i].bytes), std::nullopt};
    if (i > 0) e.bytes = changes[i].bytes;
    entries.push_back(std::move(e));
  }
  replace_file(journal, encode(entries));
  size_t done = 0;
  try {
    for (; done < changes.size(); ++done) put(changes[done].name, changes[done].bytes);
  } catch (...) {
    // Back to where the change began; should that fail as well, the
    // journal stays and the next start finishes the change instead.
    try {
      while (done > 0) {
        --done;
        put(changes[done].name, old[done]);
      }
      delete_file(journal);
    } catch (...) {
    }
    throw;
  }
  delete_file(journal);
}

bool finish_file_changes(std::string_view journal_name) {
  const std::string journal(journal_name);
  std::optional<std::string> text = contents(journal);
  if (!text) return false;
  std::optional<std::vector<Entry>> entries = decode(*text);
  if (!entries) return false;
  // The first file never took its new bytes: the change never happened.
  if (state_of(contents(entries->front().name)) == entries->front().after)
    for (size_t i = 1; i < entries->size(); ++i) finish((*entries)[i]);
  delete_file(journal);
  return true;
}

}  // namespace zolt
