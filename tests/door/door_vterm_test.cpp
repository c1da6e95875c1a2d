// The door's output path against a real terminal: what the caller receives,
// fed into libvterm, must give the screen the sysop sees locally, cell by
// cell (character, colours, blink) and the cursor, after every step of a
// case. Each case starts on a cleared screen with the cursor at home.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "door/control_text.h"
#include "support/case_name.h"
#include "support/door_fixture.h"
#include "support/fake_clock.h"
#include "support/vterm_screen.h"

namespace zolt {
namespace {

using testing::DoorTest;
using testing::SeenCell;
using testing::VtermScreen;

std::string hex(int v) { return std::string(1, "0123456789ABCDEF"[v & 15]); }
std::string two(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

// Keys typed at the sysop's keyboard or sent by the caller before a step.
struct Keys {
  std::string local;
  std::string caller;
};

struct Step {
  Keys keys;
  std::function<void()> run;
};

struct VtermCase {
  const char* name;
  std::vector<Step> steps;
  bool uses_row_25 = false;  // writes on the row the status line takes locally
};

Step write(std::string text) {
  return Step{{}, [text] { door_write(text); }};
}
Step line(std::string text) {
  return Step{{}, [text] { door_write_line(text); }};
}
// The clock of the running case, for steps that let time pass.
FakeClock* g_clock = nullptr;
Step advance_seconds(int seconds) {
  return Step{{}, [seconds] { g_clock->advance_ms(int64_t{seconds} * 1000); }};
}
Step keyed(std::string local, std::function<void()> run) { return Step{{std::move(local), ""}, std::move(run)}; }

struct VtermParam {
  const char* name;
  VtermCase c;
  bool status_line;
};

void PrintTo(const VtermParam& p, std::ostream* os) { *os << p.c.name << (p.status_line ? ", status line on" : ""); }

class DoorVtermTest : public DoorTest, public ::testing::WithParamInterface<VtermParam> {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    // Mid-morning: the status line's page timer, never started, has run out.
    drive.clock.set(DosDate{2026, 12, 22}, 10, 0, 0);
    set_time_left_minutes(120);
    g_clock = &drive.clock;
    door_state().status_line_on = GetParam().status_line;
    open_door_to_caller();
  }

  // The caller's bytes so far into the terminal, then the comparison. With
  // the status line on, row 25 is the sysop's alone.
  std::string compare() {
    vterm.feed(received());
    return GetParam().status_line ? testing::first_difference(drive.screen, vterm, kScreenRows - 1)
                                  : testing::first_difference(drive.screen, vterm);
  }

  VtermScreen vterm;
};

TEST_P(DoorVtermTest, CallerSeesTheLocalScreen) {
  // The local emulator homes on ESC [ 2 J, a terminal does not.
  clear_screen();
  goto_xy(1, 1);
  ASSERT_EQ(compare(), "") << "after the opening clear";
  const std::vector<Step>& steps = GetParam().c.steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    drive.keyboard.type(steps[i].keys.local);
    if (!steps[i].keys.caller.empty()) caller.send_from_caller(steps[i].keys.caller);
    steps[i].run();
    EXPECT_EQ(drive.keyboard.remaining(), 0u) << "step " << i << " left keys unread";
    ASSERT_EQ(compare(), "") << "after step " << i;
  }
}

// Left out of the table, because the two screens differ by design there:
// text for one side only (^P# and ^P"), colour codes in local mode or with
// graphics mode 0, ^PX or ^PY beyond the screen (the local cursor stays, a
// terminal clamps), row 25 while the status line holds it, a scroll under a
// coloured background (the local line comes in black), and the byte 0x10
// that ^P^P writes (a PC glyph locally, a control the reference ignores).

// Every ^PC code: all backgrounds (8-F blink) with all foregrounds.
std::vector<Step> every_colour_code() {
  std::vector<Step> s;
  for (int b = 0; b < 16; ++b) {
    std::string t = ctl("^PX01^PY") + two(b + 1);
    for (int f = 0; f < 16; ++f) t += ctl("^PC") + hex(b) + hex(f) + "A" + hex(f);
    s.push_back(write(t));
  }
  s.push_back(write(ctl("^PC07end")));
  return s;
}

// ^PF with every value, then ^PB with every value, each one followed by text.
std::vector<Step> single_colour_codes() {
  std::string t;
  for (int f = 0; f < 16; ++f) t += ctl("^PF") + hex(f) + "f" + hex(f);
  t += "\r\n";
  for (int b = 0; b < 16; ++b) t += ctl("^PB") + hex(b) + "b" + hex(b);
  return {write(t), write(ctl("^PF7^PB0\r\ngrey"))};
}

std::string box_line(int width) {
  return std::string(1, '\xC9') + std::string(static_cast<size_t>(width), '\xCD') + '\xBB';
}

std::vector<VtermCase> all_cases() {
  return {
      {"plain_text", {write("Hello, caller."), line(" More."), write("third line")}},
      {"every_colour_code", every_colour_code()},
      {"single_colour_codes", single_colour_codes()},
      {"blink_then_steady_foreground", {write(ctl("^PC8Eblink^PFEsteady^PCCBred blink^PB4still^PF9no"))}},
      {"bright_then_dark_keeps_background", {write(ctl("^PC1Fwhite on blue^PF3cyan on blue^PB2green"))}},
      {"reset_to_grey_on_black", {write(ctl("^PCEAx^PC07grey")), line(""), write(ctl("^PC8Fy^PC07z"))}},
      {"repeated_colour_codes", {write(ctl("^PC1Ea^PC1E^PFE^PB1b^PB9c"))}},
      {"colour_operations",
       {Step{{}, [] { set_colours(2, 14); }}, write("gy"), Step{{}, [] { set_colours_hex("0D"); }}, write("m"),
        Step{{}, [] { set_foreground(0x8C); }}, write("r"), Step{{}, [] { set_background(3); }}, write("c"),
        Step{{},
             [] {
               Colours saved = get_colours();
               set_colours(7, 0);
               door_write("inverse");
               set_colours(saved.background, saved.foreground);
             }},
        write("back")}},
      // (A colour change while the output goes to one side only reaches that
      // side only, so the two screens differ then: output_target_test.cpp.)
      {"code_split_over_texts",
       {write(ctl("a^PC1")), write(ctl("Eyellow^P")), write(ctl("B4red^PX")), write(ctl("40^PY1")), write("0")}},
      {"column_and_row_codes", {write(ctl("^PX05five^PY07row7^PX70^PY03there"))}},
      {"column_zero_is_column_one", {write(ctl("^PY04^PX20a^PX00b^PY00c"))}},
      {"move_right", {write(ctl("^PY05ab^P+10c^P+00d^P+75e"))}},
      {"move_right_to_the_last_column", {write(ctl("^PY06^P+79Z")), write("next")}},
      {"goto_and_clear_operations",
       {Step{{}, [] { goto_xy(30, 10); }}, write("0123456789abcdef"), Step{{}, [] { goto_xy(35, 10); }},
        Step{{}, [] { clear_to_eol(); }}, write(ctl("^PB5^PX01^PY11purple^PZ")), Step{{}, [] { goto_xy(80, 1); }},
        write("!")}},
      {"clear_rows_with_background",
       {line("one one one"), line("two two two"), line("three three"), line("four four four"), write(ctl("^PB6")),
        Step{{}, [] { clear_rows(4, 2, 3); }}, write("here")}},
      {"clear_screen_in_colour",
       {line("some text"), write(ctl("^PC1Emore")),
        Step{{},
             [] {
               door_write(ctl("^PW"));
               goto_xy(1, 1);
             }},
        write("top"), write(ctl("^PC07")),
        Step{{},
             [] {
               clear_screen();
               goto_xy(5, 5);
             }},
        write("again")}},
      {"clear_to_end_of_line_code",
       {line("abcdefghijklmnopqrstuvwxyz"), write(ctl("^PY01^PX10^PZ")), write(ctl("^PC2F^PY02^PX01x^PZ"))}},
      {"centred_lines",
       {Step{{}, [] { door_write_centered(ctl("^PC0EZOLT^PC07")); }},
        Step{{}, [] { door_write_centered("An even text"); }},
        Step{{}, [] { door_write_centered(ctl("^PC1FAn odd text^PC07")); }},
        Step{{}, [] { door_write_centered(std::string(79, '=')); }}, Step{{}, [] { door_write_centered(""); }},
        write("after")}},
      {"line_breaks_and_wrap",
       {line("first"), line(""), line(std::string(80, '-')), write(std::string(81, '*')), line(""),
        write(ctl("^PC4F") + std::string(200, 'w') + ctl("^PC07"))}},
      {"broken_codes_show_their_characters", {write(ctl("^PGx^Pxq^PC1Z^PX5a^P+q^PB!")), write(ctl("^P-QFEafter"))}},
      {"code_page_437",
       {write(ctl("^PX30^PY08") + box_line(18)),
        write(ctl("^PX30^PY09\xBA^PC1E \xB0\xB1\xB2\xDB Menu \xAE\xAF ^PC07  \xBA"))}},
      {"pause_prompt_erased_after_its_key",
       {write(ctl("^PC1EPress a key ")), keyed("x", [] { pause_prompt(); }), write("after the pause")}},
      {"pause_prompt_key_from_the_caller", {write("Waiting "), Step{{"", "q"}, [] { pause_prompt(); }}, write("on")}},
      {"pause_codes",
       {keyed("a", [] { door_write(ctl("one^PP1two")); }), keyed("b", [] { door_write(ctl("^PY03^PP2centre")); }),
        keyed("c", [] { door_write(ctl("^PY05^PC3Aprompt:^PP0done")); }),
        keyed("d", [] { door_write(ctl("^PY07ends in^PP")); }), write("!")}},
      {"pause_prompt_at_the_right_edge",
       {write(ctl("^PY04^PX76ab")), keyed("k", [] { pause_prompt(); }), write("next")}},
      {"pause_while_the_sysop_changes_the_status_page",
       {write(ctl("^PY02") + std::string(80, '.')), keyed(std::string("\0;", 2) + "x", [] { door_write(ctl("^PP1")); }),
        write("Y")}},
      // A status page the sysop picked goes back to page 0 after 10 seconds;
      // the redraw comes with the next byte, here a colour code's.
      {"status_page_times_out_after_a_full_line",
       {Step{{}, [] { set_status_page(1); }}, write(ctl("^PY03") + std::string(80, '-')), advance_seconds(11),
        write(ctl("^PC0Ewrapped"))}},
      {"edit_field",
       {write(ctl("^PY04^PX05Name: ")),
        keyed("Hi\r",
              [] {
                std::string value = "ABC";
                edit_field(value, 10);
              }),
        write("next line")}},
      {"edit_field_enter_keeps_the_value",
       {write(ctl("^PC1FValue: ")), keyed("\r",
                                          [] {
                                            std::string value = "default";
                                            edit_field(value, 12);
                                          })}},
      {"edit_line_with_backspace",
       {keyed("X\bYes\b\r",
              [] {
                std::string result;
                edit_line(result, "ABC", 20, 6, 8);
              }),
        write("back")}},
      {"edit_field_full",
       {keyed("abcdefgh\r",
              [] {
                std::string value;
                edit_field(value, 5);
              })}},
      {"edit_number_asks_again", {keyed("250\r42\r", [] { edit_number(7, 10, 8, 1, 100); })}},
      {"edit_field_at_the_right_edge",
       {write(ctl("^PY09^PX72")), keyed("abc\b\r",
                                        [] {
                                          std::string value = "xy";
                                          edit_field(value, 8);
                                        })}},
      {"ask_directory",
       {keyed("c:\\games\\lord\r",
              [] {
                std::string answer;
                ask_directory("LORD", true, answer);
              })}},
      // Rows 24 and 25: the caller's last row, taken locally by the status line.
      {"last_row", {write(ctl("^PY25^PX01bottom row^PX80!"))}, true},
      {"scrolling",
       {write(ctl("^PC0A")),
        Step{{},
             [] {
               for (int i = 1; i <= 30; ++i) door_write_line("Line " + std::to_string(i));
             }},
        write(ctl("^PC0Cend"))},
       true},
  };
}

std::vector<VtermParam> params(bool status_line) {
  std::vector<VtermParam> out;
  for (VtermCase& c : all_cases())
    if (!status_line || !c.uses_row_25) out.push_back({c.name, c, status_line});
  return out;
}

INSTANTIATE_TEST_SUITE_P(StatusLineOff, DoorVtermTest, ::testing::ValuesIn(params(false)), testing::CaseName());
INSTANTIATE_TEST_SUITE_P(StatusLineOn, DoorVtermTest, ::testing::ValuesIn(params(true)), testing::CaseName());

// At midnight the tick counter is 0. The status line's page timer, never
// started, must count as run out then too: the line is drawn once after the
// door opens, not again for every byte.
TEST_F(DoorTest, StatusLineIsNotRedrawnForEveryByteAtMidnight) {
  ASSERT_EQ(drive.clock.bios_ticks(), 0);
  open_door_to_caller();
  door_write("a");
  drive.screen.put(1, 25, Cell{'#', 0x4F});
  door_write("b");
  EXPECT_EQ(drive.screen.at(1, 25).ch, '#') << "row 25 was drawn again with nothing changed";
}

// What a redraw of the status line must not do: lose the wrap that is due
// after a character in the last column.
TEST_F(DoorTest, FullLineWrapsOnBothSidesAtMidnight) {
  open_door_to_caller();
  VtermScreen vterm;
  clear_screen();
  goto_xy(1, 1);
  door_write(std::string(80, '=') + "next");
  vterm.feed(received());
  EXPECT_EQ(testing::first_difference(drive.screen, vterm, kScreenRows - 1), "");
}

}  // namespace
}  // namespace zolt
