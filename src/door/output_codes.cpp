// Code execution: texts through the character hook and the control-code
// parser, each complete code carried out (colours, cursor moves, output
// target, pause), everything else sent as it is.
#include "door/output_parts.h"

#include <algorithm>

#include "door/code_parser.h"
#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_layer.h"
#include "door/door_state.h"
#include "door/prompts.h"

namespace zolt {
namespace output {
namespace {

CodeParser& parser() { return door_layer().parser; }

// Carries out a complete code in send mode.
void execute_code(const CodeParser& p) {
  DoorState& d = door_state();
  switch (p.letter) {
    case 'B':
      set_background(p.value);
      break;
    case 'C':
      set_colours(p.value, p.value2);
      break;
    case 'F':
      set_foreground(p.value);
      break;
    case 'P':
      if (p.argument == '1')
        pause_with_prompt(false, "");
      else if (p.argument == '2')
        pause_with_prompt(true, "");
      else
        pause_with_prompt(false, "^PC0F<PAUSE>"_ctl);
      break;
    case 'W':
      clear_screen();
      break;
    case 'X':
      goto_xy(p.value, current_row());
      break;
    case 'Y':
      goto_xy(current_column(), p.value);
      break;
    case 'Z':
      clear_to_eol();
      break;
    case '!':
      d.output_target = OutputTarget::Both;
      break;
    case '#':
      d.output_target = OutputTarget::LocalOnly;
      break;
    case '"':
      d.output_target = OutputTarget::CallerOnly;
      break;
    case '+': {
      int col = current_column() + p.value;
      goto_xy(col <= 80 ? col : 80, current_row());
      break;
    }
    default:
      break;
  }
}

// Where the interpreter's output goes: sent, or appended to a plain-mode
// result.
struct Output {
  bool send;
  std::string* result;
  void one(char c) const {
    if (send)
      send_char(c);
    else
      *result += c;
  }
  void run(const char* p, size_t n) const {
    if (send)
      send_run(p, n);
    else
      result->append(p, n);
  }
};

// Carries out what the parser reported for the character `c`.
void carry_out(CodeResult result, char c, const Output& out) {
  switch (result) {
    case CodeResult::Nothing:
      break;
    case CodeResult::Plain:
      out.one(c);
      break;
    case CodeResult::Broken: {
      // Copied first: writing may run a prompt that uses the parser.
      char broken[45];
      size_t len = parser().collected_len;
      for (size_t k = 1; k < len; ++k) broken[k] = parser().collected[k];
      for (size_t k = 1; k < len; ++k) out.one(broken[k]);
      break;
    }
    case CodeResult::Complete:
      if (out.send) {
        CodeParser done = parser();
        execute_code(done);
      } else if (parser().letter == 'P' && parser().argument != '1' && parser().argument != '2') {
        *out.result += "<PAUSE>";
      }
      break;
  }
}

// Interprets characters that have been through the hook. A run of ordinary
// characters whose first one the parser takes as plain is plain throughout
// (no ^P is in it), so it goes out in one step; the parser, left after a
// plain character, is then as the run's last one would leave it.
void interpret_hooked(const char* p, size_t n, const Output& out) {
  size_t i = 0;
  while (i < n) {
    const CodeResult first = code_parser_feed(parser(), p[i]);
    const size_t run = first == CodeResult::Plain ? ordinary_run(p + i, n - i) : 0;
    if (run < 2) {
      carry_out(first, p[i], out);
      ++i;
      continue;
    }
    out.run(p + i, run);
    i += run;
  }
}

}  // namespace

void parser_takes_plain(char c) { code_parser_feed(parser(), c); }

}  // namespace output

using namespace output;

std::string interpret_codes(std::string_view text, InterpretMode mode) {
  // The hook pass: every character through the character hook, cut at 255.
  char hooked[256];
  size_t n = 0;
  const CharacterHook& hook = door_state().character_hook;
  bool pad_pause = text.size() >= 2 && text[text.size() - 2] == kCtrlP && text.back() == 'P';
  auto add = [&](char c) {
    if (!hook || !hook.touches(c)) {
      if (n < 255) hooked[n++] = c;
      return;
    }
    std::string converted = hook(c);
    for (char o : converted) {
      if (n >= 255) break;
      hooked[n++] = o;
    }
  };
  for (size_t i = 0; i < text.size();) {
    if (hook && !hook.passes_others()) {
      add(text[i++]);
      continue;
    }
    // Up to the next special character the hook would give every
    // character back: copied as they are (past the cut, only the hook's
    // own characters still matter to it).
    size_t j = i;
    while (j < text.size() && !(hook && hook.is_special(text[j]))) ++j;
    const size_t k = std::min(j - i, 255 - n);
    std::copy_n(text.data() + i, k, hooked + n);
    n += k;
    i = j;
    if (i < text.size()) add(text[i++]);
  }
  if (pad_pause) add(' ');

  std::string result;
  interpret_hooked(hooked, n, Output{mode == InterpretMode::Send, &result});
  return result;
}

void door_write_bytes(std::string_view bytes) {
  const Output out{true, nullptr};
  size_t i = 0;
  while (i < bytes.size()) {
    const CharacterHook& hook = door_state().character_hook;
    if (hook && hook.touches(bytes[i])) {
      const std::string converted = hook(bytes[i++]);
      interpret_hooked(converted.data(), converted.size(), out);
      continue;
    }
    // Up to the next special character the hook gives every byte back.
    size_t j = i + 1;
    while (output_in_runs() && j < bytes.size() && !(hook && hook.is_special(bytes[j]))) ++j;
    interpret_hooked(bytes.data() + i, j - i, out);
    i = j;
  }
}

bool code_in_progress() { return parser().last == CodeResult::Nothing && parser().state != CodeState::Idle; }

void door_write(std::string_view text) { interpret_codes(text, InterpretMode::Send); }

void door_write_line(std::string_view text) {
  door_write(text);
  door_write("\r\n");
}

void door_write_centered(std::string_view text) {
  center_cursor(40, text);
  door_write_line(text);
}

std::string strip_codes(std::string_view text) { return interpret_codes(text, InterpretMode::Plain); }

}  // namespace zolt
