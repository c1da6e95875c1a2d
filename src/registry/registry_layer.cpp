/*
 * Has the other modules reset their own state; the editor's record number is assigned through a
 * reference.
 */
#include "registry/registry_layer.h"

#include "registry/igm_list.h"
#include "registry/usage_editor.h"
#include "registry/working_files.h"

namespace zolt {

void reset_registry_layer() {
  reset_igm_list();
  reset_working_files();
  editor_record() = 1;
}

}  // namespace zolt
