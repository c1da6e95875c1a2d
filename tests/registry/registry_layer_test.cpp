/*
 * Fills the registry's per-run records, resets them and compares them with their state after an
 * earlier reset.
 */
#include "registry/registry_layer.h"

#include <gtest/gtest.h>

#include "registry/igm_list.h"
#include "registry/usage_editor.h"
#include "registry/working_files.h"

namespace zolt {
namespace {

TEST(RegistryLayer, ResetLeavesEveryRecordAsANewRunFindsIt) {
  reset_working_files();
  const WorkingFiles bare = working_files();
  build_working_names("C:\\LORD", "C:\\ZOLT", "C:\\BULL", 3);
  // Proves that the names really changed; otherwise the comparison after the reset would pass even
  // if it did nothing.
  ASSERT_NE(working_files().launch_batch, bare.launch_batch);
  igm_list().slots_shown = 4;
  igm_list().more_places = true;
  igm_list().page_start = 18;
  editor_record() = 5;

  reset_registry_layer();

  EXPECT_EQ(working_files().launch_batch, bare.launch_batch);
  EXPECT_EQ(working_files().hub_list, bare.hub_list);
  EXPECT_EQ(igm_list().slots_shown, 0);
  EXPECT_FALSE(igm_list().more_places);
  EXPECT_EQ(igm_list().page_start, 0);
  EXPECT_EQ(editor_record(), 1);
}

}  // namespace
}  // namespace zolt
