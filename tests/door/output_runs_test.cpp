// The output path in runs against the same path byte by byte: the same
// operation lists (the interpreter's corpus and seeded random ones) and the
// same files through the file display, once with runs and once without,
// must give the caller the same bytes and leave the local screen the same.
// Only the status line's clock may differ: it is drawn on every eleventh
// refresh, and runs refresh less often.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "door/file_display.h"
#include "platform/console/text_stream.h"
#include "support/backquote_hook.h"
#include "support/case_name.h"
#include "support/door_setup.h"
#include "support/interpret_run.h"
#include "support/memory_connection.h"
#include "support/output_in_runs.h"
#include "support/util_drive.h"
#include "util/console_services.h"

namespace zolt {
namespace {

using testing::AlwaysKeys;

// What one run left: the caller's bytes, the local screen and its cursor,
// and the screen's text as a headless console streams it.
struct Outcome {
  std::string failure;
  std::string caller;
  std::string keys_left;  // the caller's keys the door had not read
  std::string stream;
  std::vector<Cell> cells;
  int col = 0, row = 0;
};

// A keyboard that answers only a MORE prompt, with `answer`, so that both
// ways of sending see the same keys however often they ask.
class PromptKeys final : public Keyboard {
 public:
  PromptKeys(const TextScreen& screen, char answer) : screen_(screen), answer_(answer) {}
  bool key_pressed() override {
    std::string row;
    for (int c = 1; c <= kScreenCols; ++c) row += static_cast<char>(screen_.at(c, screen_.cursor_row()).ch);
    return row.find("MORE [") != std::string::npos;
  }
  uint8_t read_key() override { return static_cast<uint8_t>(answer_); }

 private:
  const TextScreen& screen_;
  char answer_;
};

// A fresh door on fakes for each run, torn down again afterwards.
template <typename Body>
Outcome run_door(bool runs, bool host_hook, Body body) {
  Outcome o;
  {
    testing::UtilDrive drive;
    MemoryConnection caller;
    testing::reset_door_run();
    testing::start_door_layer(drive.system, [&caller](const std::string&, std::string&) -> std::unique_ptr<Connection> {
      return std::make_unique<MemoryConnection>(caller);
    });
    if (!testing::open_door_to_caller()) {
      o.failure = "the port did not open";
      return o;
    }
    if (host_hook) door_state().character_hook = testing::named_backquote_hook();
    TextStream stream;
    drive.screen.on_write = [&](uint8_t b) { stream.before_byte(drive.screen, b); };
    drive.screen.on_write_glyphs = [&](const uint8_t* g, size_t n) { stream.before_glyphs(drive.screen, g, n); };
    drive.screen.on_clear = [&] { stream.before_clear(drive.screen); };
    {
      testing::OutputInRuns in_runs(runs);
      try {
        o.failure = body(drive, caller, o.caller);
      } catch (const ProgramEnd& end) {
        o.failure = "the program ended (code " + std::to_string(end.code) + ")";
      }
    }
    port_drain();
    o.caller += caller.take_written();
    o.keys_left = door_state().pending_keys;
    while (port_char_ready()) o.keys_left += static_cast<char>(port_get_char());
    for (const Cell& c : drive.screen.cells()) o.cells.push_back(c);
    // The clock's cells on the status row are left out (see above).
    for (int c = 74; c <= kScreenCols; ++c)
      o.cells[static_cast<size_t>((kScreenRows - 1) * kScreenCols + c - 1)] = Cell{};
    o.col = drive.screen.cursor_col();
    o.row = drive.screen.cursor_row();
    o.stream = stream.hand_out(drive.screen, true);
    drive.screen.on_write = nullptr;
    drive.screen.on_write_glyphs = nullptr;
    drive.screen.on_clear = nullptr;
    port_close();
    reset_exit_chain();
    reset_door_state();
    clear_wake_sources();
  }
  return o;
}

void expect_same(const Outcome& runs, const Outcome& bytes) {
  EXPECT_EQ(runs.failure, bytes.failure);
  EXPECT_EQ(runs.caller, bytes.caller);
  EXPECT_EQ(runs.stream, bytes.stream);
  EXPECT_EQ(runs.col, bytes.col);
  EXPECT_EQ(runs.row, bytes.row);
  ASSERT_EQ(runs.cells.size(), bytes.cells.size());
  for (size_t i = 0; i < runs.cells.size(); ++i) {
    if (runs.cells[i] == bytes.cells[i]) continue;
    ADD_FAILURE() << "the local screens differ first at column " << i % kScreenCols + 1 << ", row "
                  << i / kScreenCols + 1;
    break;
  }
}

Outcome interpret(const std::vector<uint8_t>& data, bool runs) {
  return run_door(runs, false, [&](testing::UtilDrive& drive, MemoryConnection& caller, std::string& received) {
    AlwaysKeys keys;
    drive.system.keyboard = &keys;
    std::string failure =
        testing::run_interpret_ops(data, testing::InterpretRig{drive.screen, drive.clock, caller, &received});
    drive.system.keyboard = &drive.keyboard;
    return failure;
  });
}

std::filesystem::path data_dir() { return std::filesystem::path(__FILE__).parent_path() / "data"; }

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir() / folder))
    names.push_back(folder + "/" + entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RunsAgainstBytesCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(RunsAgainstBytesCorpus, InterpretedListsGiveTheSameOutput) {
  const std::vector<uint8_t> data = read_bytes(data_dir() / GetParam());
  ASSERT_FALSE(data.empty());
  expect_same(interpret(data, true), interpret(data, false));
}

INSTANTIATE_TEST_SUITE_P(Files, RunsAgainstBytesCorpus, ::testing::ValuesIn(files_in("interpret_corpus")),
                         testing::CaseName());

// Operation lists of long plain texts between codes, host codes, sequences
// and line breaks: the runs have rows to fill and wrap.
std::vector<uint8_t> random_ops(unsigned seed, uint8_t flags, int texts) {
  // Each "\x10" stands apart from its code letter, which the \x escape
  // would read as a hex digit: the literals side by side are one piece.
  // NOLINTBEGIN(bugprone-suspicious-missing-comma)
  static const std::string kPieces[] = {"\x10",
                                        "C0F",
                                        "\x10"
                                        "C1E",
                                        "\x10"
                                        "X70",
                                        "\x10"
                                        "Y05",
                                        "`2",
                                        "`",
                                        "\r\n",
                                        "\x1b[",
                                        "1;32m",
                                        "\x1b[2J",
                                        "\b",
                                        "\x10"
                                        "Z",
                                        "\x10"
                                        "#",
                                        "\x10"
                                        "!",
                                        "Plain words of a long line ",
                                        "0123456789",
                                        "[;m?=",
                                        "\xB3\xC4\xDB"};
  // NOLINTEND(bugprone-suspicious-missing-comma)
  std::mt19937 rng(seed);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::vector<uint8_t> data{flags};
  for (int i = 0; i < texts; ++i) {
    uint8_t op = static_cast<uint8_t>(pick(256));
    if (pick(3) != 0) op = static_cast<uint8_t>((op & 0xF0) | pick(11));
    std::string text;
    while (text.size() < 200 && pick(12) != 0) text += kPieces[pick(std::size(kPieces))];
    if (text.size() > 255) text.resize(255);
    data.push_back(op);
    data.push_back(static_cast<uint8_t>(op % 16 <= 10 ? text.size() : pick(256)));
    if (op % 16 <= 10) data.insert(data.end(), text.begin(), text.end());
  }
  return data;
}

struct RandomCase {
  const char* name;
  unsigned seed;
  uint8_t flags;  // bit 0: a host colour hook, bit 1: no status line
};

class RunsAgainstBytesRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RunsAgainstBytesRandom, InterpretedListsGiveTheSameOutput) {
  const std::vector<uint8_t> data = random_ops(GetParam().seed, GetParam().flags, 400);
  expect_same(interpret(data, true), interpret(data, false));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RunsAgainstBytesRandom,
                         ::testing::Values(RandomCase{"status_line", 11, 0}, RandomCase{"test_hook", 12, 1},
                                           RandomCase{"no_status_line", 13, 2}, RandomCase{"both", 14, 3}),
                         testing::CaseName());

// A file through the file display, `answer` at every MORE prompt: Enter
// pages, "=" shows the rest without stopping.
Outcome display(const std::string& file, bool runs, bool host_hook, char answer = '\r') {
  return run_door(runs, host_hook, [&](testing::UtilDrive& drive, MemoryConnection&, std::string&) {
    drive.write("SHOWN.ANS", file);
    PromptKeys keys(drive.screen, answer);
    drive.system.keyboard = &keys;
    show_file("SHOWN.ANS");
    drive.system.keyboard = &drive.keyboard;
    return std::string();
  });
}

struct FileCase {
  std::string name;
  std::string bytes;
  bool host_hook;
};

std::string numbered_ansi_lines(int n, int width) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    s += "\x1b[1;3" + std::to_string(i % 8) + "mLine " + std::to_string(i) + " ";
    s += std::string(static_cast<size_t>(width), static_cast<char>('a' + i % 26));
    s += "\x1b[0m `" + std::to_string(i % 10) + "host\r\n";
  }
  return s;
}

class RunsAgainstBytesFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(RunsAgainstBytesFile, DisplayGivesTheSameOutput) {
  expect_same(display(GetParam().bytes, true, GetParam().host_hook),
              display(GetParam().bytes, false, GetParam().host_hook));
}

std::vector<FileCase> file_cases() {
  std::vector<FileCase> cases{
      {"short_lines", numbered_ansi_lines(60, 20), false},
      {"exactly_full_rows", numbered_ansi_lines(60, 80 - 13), false},
      {"wrapping_lines", numbered_ansi_lines(40, 150), false},
      {"host_codes", numbered_ansi_lines(60, 30), true},
      {"codes_and_cursor_moves",
       "\x10"
       "C1EA\x10"
       "Y22row 22\x10"
       "X70end\x10"
       "+05x\r\n" +
           numbered_ansi_lines(30, 10),
       true},
      {"sequence_split_by_row_end", std::string(78, '-') + "\x1b[1;31mred\x1b[24;1Hbottom" + numbered_ansi_lines(30, 5),
       false},
  };
  for (const std::string& name : files_in("emulator_corpus")) {
    std::vector<uint8_t> b = read_bytes(data_dir() / name);
    cases.push_back({name, std::string(b.begin(), b.end()), false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, RunsAgainstBytesFile, ::testing::ValuesIn(file_cases()), testing::CaseName());

// Non-stop, whole plain lines go out in one step each; lines that cannot
// (codes, host codes, other sequences and controls, overlong lines, lines
// across the reader's blocks) go as before.
class RunsAgainstBytesNonStop : public ::testing::TestWithParam<FileCase> {};

TEST_P(RunsAgainstBytesNonStop, DisplayGivesTheSameOutput) {
  const Outcome runs = display(GetParam().bytes, true, GetParam().host_hook, '=');
  expect_same(runs, display(GetParam().bytes, false, GetParam().host_hook, '='));
  EXPECT_EQ(runs.failure, "");
}

std::vector<FileCase> non_stop_cases() {
  std::vector<FileCase> cases = file_cases();
  std::string mixed;
  for (int i = 0; i < 40; ++i) {
    mixed += i % 3 == 0 ? "bare line feed " + std::to_string(i) + "\n" : "line " + std::to_string(i) + "\r\n";
    if (i % 7 == 0) mixed += "\r\n\n";
    if (i % 9 == 0) mixed += "\x1b[1;37mbright\x1b[2Jcleared\r\n";
    if (i % 11 == 0) mixed += "tab\there, bell\x07 and back\bspace\r\n";
  }
  cases.push_back({"mixed_line_ends_and_controls", mixed, true});
  cases.push_back({"overlong_lines", numbered_ansi_lines(30, 1500), false});
  cases.push_back({"across_the_reader_blocks", numbered_ansi_lines(1500, 60), true});
  cases.push_back({"ends_at_ctrl_z", numbered_ansi_lines(40, 20) + "\x1a" + numbered_ansi_lines(5, 5), false});
  cases.push_back({"no_final_line_feed", numbered_ansi_lines(40, 20) + "last words", false});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, RunsAgainstBytesNonStop, ::testing::ValuesIn(non_stop_cases()), testing::CaseName());

// The caller's keys arriving at set points of the output (once so many
// bytes have gone to the line) meet the same output in runs and byte by
// byte: the same caller bytes, the same keys left unread and the same end.
// A stop key ends the display at the line's next look in both; the local
// screen may then hold the rest of the piece that was being written, so the
// screens are compared only when no stop key comes.
struct KeyAt {
  size_t after_written;
  std::string keys;
};

struct InputCase {
  const char* name;
  char answer;  // at every MORE prompt, from the sysop's keyboard
  std::vector<KeyAt> keys;
  bool stops;
};

Outcome display_with_keys(const std::string& file, const InputCase& c, bool runs) {
  return run_door(runs, false, [&](testing::UtilDrive& drive, MemoryConnection& caller, std::string&) {
    for (const KeyAt& k : c.keys) caller.send_when_written(k.after_written, k.keys);
    drive.write("SHOWN.ANS", file);
    PromptKeys keys(drive.screen, c.answer);
    drive.system.keyboard = &keys;
    show_file("SHOWN.ANS");
    drive.system.keyboard = &drive.keyboard;
    return std::string();
  });
}

class RunsAgainstBytesInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(RunsAgainstBytesInput, TheSameKeysGiveTheSameOutput) {
  const std::string file = numbered_ansi_lines(400, 40);
  const Outcome runs = display_with_keys(file, GetParam(), true);
  const Outcome bytes = display_with_keys(file, GetParam(), false);
  EXPECT_EQ(runs.failure, "");
  EXPECT_EQ(runs.failure, bytes.failure);
  EXPECT_EQ(runs.caller, bytes.caller);
  EXPECT_EQ(runs.keys_left, bytes.keys_left);
  if (!GetParam().stops) expect_same(runs, bytes);
  // Stopped where a stop key came, else shown to its end.
  EXPECT_EQ(runs.caller.find("Line 400 ") == std::string::npos, GetParam().stops);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RunsAgainstBytesInput,
    ::testing::Values(InputCase{"ctrl_c_non_stop", '=', {{6000, "\x03"}}, true},
                      InputCase{"other_keys_then_ctrl_s", '=', {{3000, "xy"}, {9000, "\x13"}}, true},
                      InputCase{"ctrl_q_while_paging", '\r', {{5000, "\x11"}}, true},
                      InputCase{"ctrl_c_before_the_first_prompt", '\r', {{100, "\x03"}}, true},
                      InputCase{"ctrl_c_at_a_gathered_copy", '=', {{8192, "\x03"}}, true},
                      InputCase{"keys_not_for_the_display", '=', {{2500, "ab"}, {7000, "\x1b[C"}}, false},
                      InputCase{"keys_while_paging", '\r', {{2500, "n"}, {12000, "=\x1bOA"}}, false},
                      InputCase{"keys_after_the_end", '=', {{1000000, "q"}}, false}),
    testing::CaseName());

// Outside a file display the caller's keys, Ctrl-C among them, stop
// nothing and stay queued for the next prompt, in runs as byte by byte.
TEST(RunsAgainstBytesKeysDuringOutput, KeysStayQueuedAndTheOutputGoesOn) {
  const std::string text = numbered_ansi_lines(300, 40);
  auto write = [&](bool runs) {
    return run_door(runs, false, [&](testing::UtilDrive&, MemoryConnection& caller, std::string&) {
      caller.send_when_written(3000, "\x03x");
      caller.send_when_written(9000, "\x1b[Cq");
      for (size_t at = 0; at < text.size(); at += 200) door_write_bytes(std::string_view(text).substr(at, 200));
      return std::string();
    });
  };
  const Outcome runs = write(true);
  const Outcome bytes = write(false);
  expect_same(runs, bytes);
  EXPECT_EQ(runs.keys_left, bytes.keys_left);
  EXPECT_EQ(runs.keys_left, std::string("\x03x\x1b[Cq"));
  EXPECT_NE(runs.caller.find("Line 300 "), std::string::npos);
}

}  // namespace
}  // namespace zolt
