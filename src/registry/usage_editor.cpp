#include "registry/usage_editor.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "platform/keyboard.h"
#include "registry/registry_layer.h"
#include "registry/usage_file.h"
#include "util/number_helpers.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

constexpr int kFieldColumn = 13;
constexpr int kTitleRow = 3;
constexpr int kUsesRow = 4;
constexpr int kTitleField = 40;
constexpr int32_t kMaxUses = 65000;

// What the screen shows: the file's record count and record
// editor_record as they were read for this key.
struct Shown {
  int16_t count = 0;
  UsageRecord record;
};

enum class Next { Stay, Leave };

void show_record(int16_t record, const Shown& shown) {
  const UsageRecord& r = shown.record;
  clear_screen();
  door_write_line(ctl(" ^PC04 ") + program_name() + " " + program_version() + ctl("^PC07 DAT Editor  ^PC08Record ") +
                  int_to_text(record) + " of " + int_to_text(shown.count));
  door_write_line(ctl("^PC0F"));
  door_write_line(ctl(" ^PC0EIGM ^PC04N^PC0Eame :^PC0D ") + r.title);
  door_write_line(ctl(" ^PC0EIGM ^PC04U^PC0Eses :^PC0A ") + int_to_text(r.uses));
  door_write_line(ctl(" ^PC04A^PC0Edd new IGM entry"));
  door_write_line(ctl(" ^PC04S^PC0Eort IGM entries"));
  door_write_line(ctl(" ^PC04*^PC0E Delete IGM entry"));
  door_write_line("");
  door_write_line(ctl(" ^PC04<ESC>^PC0E to quit"));
  door_write_line("");
}

// Each key's work. A key that changes a field writes only that field, under
// the usage file's lock, into the record as the file holds it then, so the
// uses that nodes count while the editor is open stay counted; a key that
// changes nothing writes nothing.

// Writes the change; the record may have moved (a compaction meanwhile):
// the screen follows it to its number.
void save(const Shown& shown, const UsageChange& change) {
  if (std::optional<int32_t> at = change_usage_record(editor_record(), shown.record.title, change))
    editor_record() = static_cast<int16_t>(*at);
}

Next rename_record(const Shown& shown) {
  std::string entered;
  edit_line(entered, shown.record.title, kFieldColumn, kTitleRow, kTitleField);
  std::string title = cut_text(entered, kUsageTitleMax);
  if (title != shown.record.title) save(shown, UsageChange{std::move(title), std::nullopt});
  return Next::Stay;
}

Next recount_record(const Shown& shown) {
  const auto uses = static_cast<uint16_t>(edit_number(shown.record.uses, kFieldColumn, kUsesRow, 0, kMaxUses));
  if (uses != shown.record.uses) save(shown, UsageChange{std::nullopt, uses});
  return Next::Stay;
}

Next add_record(const Shown&) {
  editor_record() = static_cast<int16_t>(append_usage_record("New IGM"));
  return Next::Stay;
}

Next compact_records(const Shown&) {
  compact_usage_file();
  editor_record() = 1;
  return Next::Stay;
}

Next delete_record(const Shown& shown) {
  delete_usage_record(editor_record(), shown.record.title);
  editor_record() = 1;
  return Next::Stay;
}

// The second half of an extended key: the arrows step through the records
// (after the last comes the first); other extended keys do nothing.
Next step_record(const Shown& shown) {
  const auto scan_code = static_cast<uint8_t>(get_key());
  if (scan_code == scan::Right) editor_record() = static_cast<int16_t>(step_up_wrap(editor_record(), 1, shown.count));
  if (scan_code == scan::Left) editor_record() = static_cast<int16_t>(step_down_wrap(editor_record(), 1, shown.count));
  return Next::Stay;
}

Next leave_editor(const Shown&) { return Next::Leave; }

struct EditorKey {
  char key;
  Next (*act)(const Shown&);
};

// The keys the prompt accepts (letters in either case); the zero byte is
// the first half of an extended key.
constexpr EditorKey kEditorKeys[] = {
    {'N', rename_record}, {'U', recount_record},    {'A', add_record},   {'S', compact_records},
    {'*', delete_record}, {key::Esc, leave_editor}, {'\0', step_record},
};

std::string editor_keys() {
  std::string keys;
  for (const EditorKey& k : kEditorKeys) keys += k.key;
  return keys;
}

// The record count and record editor_record in one read; nullopt when the
// file holds no IGM record (or is gone).
std::optional<Shown> read_shown() {
  std::optional<std::vector<UsageRecord>> records = read_usage_records();
  if (!records || records->empty()) return std::nullopt;
  Shown shown;
  shown.count = static_cast<int16_t>(records->size());
  editor_record() = static_cast<int16_t>(limit_to_range(editor_record(), 1, shown.count));
  shown.record = (*records)[static_cast<size_t>(editor_record() - 1)];
  return shown;
}

}  // namespace

int16_t& editor_record() { return registry_layer().editor_record; }

uint16_t usage_editor() {
  set_active(false);
  const std::string keys = editor_keys();
  for (;;) {
    // A file without IGM records (a bare header, or none left after a
    // compaction) has nothing to show.
    const std::optional<Shown> shown = read_shown();
    if (!shown) return 0;
    show_record(editor_record(), *shown);
    const char key = choose_key(' ', keys, "");
    for (const EditorKey& k : kEditorKeys)
      if (k.key == key && k.act(*shown) == Next::Leave) return 0;
  }
}

}  // namespace zolt
