#include "registry/usage_editor.h"

#include <string>
#include <string_view>

#include "door/control_output.h"
#include "door/control_text.h"
#include "door/door_state.h"
#include "door/prompts.h"
#include "platform/keyboard.h"
#include "registry/usage_file.h"
#include "util/file_helpers.h"
#include "util/number_helpers.h"
#include "util/text_helpers.h"
#include "util/text_limit.h"

namespace zolt {

namespace {

// The editor's keys; the zero byte is the first half of an extended key.
constexpr std::string_view kEditorKeys{"NUAS*\x1b\0", 7};

constexpr int kFieldColumn = 13;
constexpr int kTitleRow = 3;
constexpr int kUsesRow = 4;
constexpr int kTitleField = 40;
constexpr int32_t kMaxUses = 65000;

int16_t g_editor_record = 1;

void show_record(int16_t record, int16_t count) {
  const UsageRecord& r = current_usage();
  clear_screen();
  door_write_line(ctl(" ^PC04 ") + program_name() + " " + program_version() + ctl("^PC07 DAT Editor  ^PC08Record ") +
                  int_to_text(record) + " of " + int_to_text(count));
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

}  // namespace

int16_t& editor_record() { return g_editor_record; }

uint16_t usage_editor() {
  set_active(false);
  if (!file_exists(usage_working_name())) return 0;
  int16_t& n = g_editor_record;
  UsageRecord& record = current_usage();
  char key = 0;
  while (key != key::Esc) {
    // A file without IGM records (a bare header) has nothing to show; a
    // record number beyond the end would be a failed read.
    const int16_t count = usage_record_count();
    if (count < 1) return 0;
    n = static_cast<int16_t>(limit_to_range(n, 1, count));
    read_usage_record(n);
    show_record(n, count);
    key = choose_key(' ', kEditorKeys, "");
    switch (key) {
      case 'A':
        append_usage_record("New IGM");
        n = usage_record_count();
        read_usage_record(n);
        break;
      case 'S':
        compact_usage_file();
        // Writing the record back would make the file again.
        if (usage_record_count() < 1) return 0;
        n = 1;
        read_usage_record(n);
        break;
      case '*':
        if (count == 1) {
          delete_file(usage_working_name());
          return 0;
        }
        record.title.clear();
        write_usage_record(n);
        compact_usage_file();
        if (usage_record_count() < 1) return 0;
        n = 1;
        read_usage_record(n);
        break;
      case 'N': {
        std::string title;
        edit_line(title, record.title, kFieldColumn, kTitleRow, kTitleField);
        record.title = cut_text(title, kUsageTitleMax);
        break;
      }
      case 'U':
        record.uses = static_cast<uint16_t>(edit_number(record.uses, kFieldColumn, kUsesRow, 0, kMaxUses));
        break;
      case 0: {
        const auto scan_code = static_cast<uint8_t>(get_key());
        if (scan_code == scan::Right || scan_code == scan::Left) {
          write_usage_record(n);
          n = static_cast<int16_t>(scan_code == scan::Right ? step_up_wrap(n, 1, count) : step_down_wrap(n, 1, count));
          read_usage_record(n);
        }
        break;
      }
      default:  // Esc: saved below
        break;
    }
    write_usage_record(n);
  }
  write_usage_record(n);
  return 0;
}

}  // namespace zolt
